#!/usr/bin/env bash
# Builds the image libraries planesplit links statically, from Debian's own source packages, for
# one target: libjpeg-turbo (with its SIMD code), libpng, libtiff and OpenCV's core and imgcodecs
# modules. Every target gets the same sources and the same options; zlib comes from Debian's
# static archive (libz-mingw-w64-dev for Windows, zlib1g-dev for Linux).
#   usage: bash scripts/deps/build.sh TARGET PREFIX      TARGET: linux-x86_64 or windows-x86_64
# Installs into PREFIX. scripts/deps/prefix.sh keys PREFIX by the versions and builds it once.
set -euo pipefail
target=$1
prefix=$2
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work="$prefix.work"
rm -rf "$work" "$prefix"
mkdir -p "$work" "$prefix"
jobs=$(nproc)

case "$target" in
  windows-x86_64)
    export PLANESPLIT_WINDOWS_PREFIX="$prefix"
    target_options=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake")
    zlib=(-DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include
          -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a)
    ;;
  linux-x86_64)
    # Position-dependent code, as a static program wants.
    target_options=(-DCMAKE_POSITION_INDEPENDENT_CODE=OFF)
    zlib=(-DZLIB_INCLUDE_DIR=/usr/include -DZLIB_LIBRARY=/usr/lib/x86_64-linux-gnu/libz.a)
    ;;
  *)
    echo "build-deps: unknown target $target" >&2
    exit 2
    ;;
esac

# The newest version apt lists can be missing from the mirror (a security update whose source
# is not published there yet); then the one before it is taken.
fetch_source() {
  local package=$1 version
  for version in $(apt-cache showsrc "$package" | sed -n 's/^Version: //p' | sort -rV | uniq); do
    if (cd "$work" && apt-get source -qq "$package=$version" >&2); then
      find "$work" -mindepth 1 -maxdepth 1 -type d -name "$2*" | head -1
      return 0
    fi
    echo "build-deps: $package $version cannot be fetched; trying an earlier version" >&2
  done
  echo "build-deps: no source of $package can be fetched" >&2
  return 1
}

configure_and_install() {
  local source=$1; shift
  cmake -S "$source" -B "$source/build-$target" -G "Unix Makefiles" "${target_options[@]}" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
    "$@" >&2
  cmake --build "$source/build-$target" -j "$jobs" >&2
  cmake --install "$source/build-$target" >&2
}

jpeg=$(fetch_source libjpeg-turbo libjpeg-turbo-)
configure_and_install "$jpeg" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=ON \
  -DWITH_TURBOJPEG=OFF -DREQUIRE_SIMD=ON
jpeg_options=(-DJPEG_INCLUDE_DIR="$prefix/include" -DJPEG_LIBRARY="$prefix/lib/libjpeg.a")

png=$(fetch_source libpng1.6 libpng1.6-)
configure_and_install "$png" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
  -DPNG_EXECUTABLES=OFF "${zlib[@]}"

tiff=$(fetch_source tiff tiff-)
configure_and_install "$tiff" -DBUILD_SHARED_LIBS=OFF -Dtiff-tools=OFF -Dtiff-tests=OFF \
  -Dtiff-contrib=OFF -Dtiff-docs=OFF -Djpeg=ON -Dzlib=ON -Dold-jpeg=OFF -Djpeg12=OFF \
  -Djbig=OFF -Dlerc=OFF -Dlibdeflate=OFF -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF -Dcxx=OFF \
  "${jpeg_options[@]}" "${zlib[@]}"

# Only core and imgcodecs, with the codecs above; everything that would look for more, load
# plugins or download anything is off. No run-time CPU dispatch: the baseline SIMD code alone
# gives the same planes and halves the build.
opencv=$(fetch_source opencv opencv-)
configure_and_install "$opencv" -DBUILD_LIST=core,imgcodecs -DBUILD_SHARED_LIBS=OFF \
  -DCPU_DISPATCH="" -DBUILD_TESTS=OFF -DBUILD_PERF_TESTS=OFF -DBUILD_EXAMPLES=OFF \
  -DBUILD_opencv_apps=OFF -DBUILD_JAVA=OFF -DBUILD_opencv_python3=OFF -DBUILD_DOCS=OFF \
  -DBUILD_ZLIB=OFF -DBUILD_JPEG=OFF -DBUILD_PNG=OFF -DBUILD_TIFF=OFF -DBUILD_WEBP=OFF \
  -DBUILD_OPENJPEG=OFF -DBUILD_JASPER=OFF -DBUILD_OPENEXR=OFF -DBUILD_PROTOBUF=OFF \
  -DWITH_JPEG=ON -DWITH_PNG=ON -DWITH_TIFF=ON -DWITH_WEBP=OFF -DWITH_OPENJPEG=OFF \
  -DWITH_JASPER=OFF -DWITH_OPENEXR=OFF -DWITH_GDAL=OFF -DWITH_GDCM=OFF -DWITH_IMGCODEC_HDR=OFF \
  -DWITH_IMGCODEC_SUNRASTER=OFF -DWITH_IMGCODEC_PXM=OFF -DWITH_IMGCODEC_PFM=OFF \
  -DWITH_IPP=OFF -DWITH_OPENCL=OFF -DWITH_FFMPEG=OFF -DWITH_GSTREAMER=OFF -DWITH_DSHOW=OFF \
  -DWITH_MSMF=OFF -DWITH_TBB=OFF -DWITH_OPENMP=OFF -DWITH_EIGEN=OFF -DWITH_LAPACK=OFF \
  -DWITH_ITT=OFF -DWITH_ADE=OFF -DWITH_QUIRC=OFF -DWITH_PROTOBUF=OFF -DWITH_VTK=OFF \
  -DWITH_1394=OFF -DWITH_OPENVX=OFF -DWITH_CUDA=OFF -DWITH_VA=OFF -DWITH_VA_INTEL=OFF \
  -DWITH_LIBREALSENSE=OFF -DWITH_OBSENSOR=OFF -DWITH_V4L=OFF -DWITH_GTK=OFF -DWITH_QT=OFF \
  -DPARALLEL_ENABLE_PLUGINS=OFF -DHIGHGUI_ENABLE_PLUGINS=OFF -DVIDEOIO_ENABLE_PLUGINS=OFF \
  -DOPENCV_GENERATE_PKGCONFIG=OFF -DOPENCV_FORCE_3RDPARTY_BUILD=OFF -DWITH_WIN32UI=OFF \
  -DWITH_DIRECTX=OFF -DOPENCV_SKIP_PYTHON_LOADER=ON -DINSTALL_CREATE_DISTRIB=OFF \
  "${jpeg_options[@]}" "${zlib[@]}" \
  -DPNG_PNG_INCLUDE_DIR="$prefix/include" -DPNG_LIBRARY="$prefix/lib/libpng16.a" \
  -DTIFF_INCLUDE_DIR="$prefix/include" -DTIFF_LIBRARY="$prefix/lib/libtiff.a"
rm -rf "$work"

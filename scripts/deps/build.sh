#!/usr/bin/env bash
# Builds the libraries planesplit links statically, from Debian's own source packages, for one
# target: libjpeg-turbo (with its SIMD code), libpng, zlib, libtiff with every codec Debian's
# libtiff has (LZMA, Zstd, WebP, JBIG, LERC, libdeflate, old-style JPEG), OpenCV's core and
# imgcodecs modules, and utf8proc. Every target gets the same sources and the same options.
#   usage: bash scripts/deps/build.sh TARGET PREFIX
#          TARGET: linux-x86_64, linux-aarch64 or windows-x86_64
# Installs into PREFIX. scripts/deps/prefix.sh keys PREFIX by the versions and builds it once.
set -euo pipefail
target=$1
prefix=$2
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work="$prefix.work"
rm -rf "$work" "$prefix"
mkdir -p "$work" "$prefix/include" "$prefix/lib"
jobs=$(nproc)
export PLANESPLIT_DEPS_PREFIX="$prefix"

case "$target" in
  windows-x86_64)
    target_options=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake")
    tools=x86_64-w64-mingw32-
    cc=x86_64-w64-mingw32-gcc-posix
    archive_flags=()
    ;;
  linux-x86_64)
    # Position-dependent code, as a static program wants.
    target_options=(-DCMAKE_POSITION_INDEPENDENT_CODE=OFF)
    tools=""
    cc=gcc
    archive_flags=(-DHAVE_UNISTD_H)
    ;;
  linux-aarch64)
    target_options=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake"
                    -DCMAKE_POSITION_INDEPENDENT_CODE=OFF)
    tools=aarch64-linux-gnu-
    cc=aarch64-linux-gnu-gcc
    archive_flags=(-DHAVE_UNISTD_H)
    ;;
  *)
    echo "build-deps: unknown target $target" >&2
    exit 2
    ;;
esac

# The newest version apt lists can be missing from the mirror (a security update whose source
# is not published there yet); then the one before it is taken. PREFIX/.versions records, in
# the order they are built, the version of each library that went in.
fetch_source() {
  local package=$1 version
  for version in $(apt-cache showsrc "$package" | sed -n 's/^Version: //p' | sort -rV | uniq); do
    if (cd "$work" && apt-get source -qq "$package=$version" >&2); then
      echo "build-deps: $package $version goes in" >&2
      echo "$package $version" >>"$prefix/.versions"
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
  # Static archives of liblzma and libLerc declare their functions for DLLs on Windows unless
  # told they are static; elsewhere the two names mean nothing.
  cmake -S "$source" -B "$source/build-$target" -G "Unix Makefiles" "${target_options[@]}" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_C_FLAGS="-DLZMA_API_STATIC -DLERC_STATIC" \
    -DCMAKE_CXX_FLAGS="-DLZMA_API_STATIC -DLERC_STATIC" -DBUILD_SHARED_LIBS=OFF \
    -DBUILD_TESTING=OFF "$@" >&2
  cmake --build "$source/build-$target" -j "$jobs" >&2
  cmake --install "$source/build-$target" >&2
}

# zlib and jbigkit come without a build every target can use (Debian's zlib source lacks the
# Windows files its CMake build wants): their C files are compiled into an archive here, told
# what zlib's configure would find on a POSIX system.
make_archive() {
  local folder=$1 archive=$2; shift 2
  (cd "$folder" && "$cc" -O2 "${archive_flags[@]}" -c "$@" &&
    "${tools}ar" rcs "$prefix/lib/$archive" "${@/%.c/.o}") >&2
}

zlib=$(fetch_source zlib zlib-)
make_archive "$zlib" libz.a adler32.c compress.c crc32.c deflate.c gzclose.c gzlib.c gzread.c \
  gzwrite.c infback.c inffast.c inflate.c inftrees.c trees.c uncompr.c zutil.c
cp "$zlib/zlib.h" "$zlib/zconf.h" "$prefix/include/"
zlib_options=(-DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a")

jpeg=$(fetch_source libjpeg-turbo libjpeg-turbo-)
configure_and_install "$jpeg" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=ON \
  -DWITH_TURBOJPEG=OFF -DREQUIRE_SIMD=ON
jpeg_options=(-DJPEG_INCLUDE_DIR="$prefix/include" -DJPEG_LIBRARY="$prefix/lib/libjpeg.a")

png=$(fetch_source libpng1.6 libpng1.6-)
configure_and_install "$png" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
  -DPNG_EXECUTABLES=OFF "${zlib_options[@]}"

# libtiff's codecs.
lzma=$(fetch_source xz-utils xz-utils-)
configure_and_install "$lzma"

zstd=$(fetch_source libzstd libzstd-)
configure_and_install "$zstd/build/cmake" -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_STATIC=ON \
  -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_TESTS=OFF -DZSTD_MULTITHREAD_SUPPORT=OFF

webp=$(fetch_source libwebp libwebp-)
configure_and_install "$webp" -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF \
  -DWEBP_BUILD_DWEBP=OFF -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF \
  -DWEBP_BUILD_VWEBP=OFF -DWEBP_BUILD_WEBPINFO=OFF -DWEBP_BUILD_WEBPMUX=OFF \
  -DWEBP_BUILD_LIBWEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF

lerc=$(fetch_source lerc lerc-)
configure_and_install "$lerc"

# libdeflate comes with a makefile only, which names its archive for Windows otherwise.
deflate=$(fetch_source libdeflate libdeflate-)
make -C "$deflate" -j "$jobs" CC="$cc" AR="${tools}ar" STATIC_LIB_SUFFIX=.a libdeflate.a >&2
cp "$deflate/libdeflate.h" "$prefix/include/"
cp "$deflate/libdeflate.a" "$prefix/lib/"

jbig=$(fetch_source jbigkit jbigkit-)
make_archive "$jbig/libjbig" libjbig.a jbig.c jbig_ar.c
cp "$jbig/libjbig/jbig.h" "$jbig/libjbig/jbig_ar.h" "$prefix/include/"

tiff=$(fetch_source tiff tiff-)
configure_and_install "$tiff" -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF \
  -Dtiff-docs=OFF -Dcxx=OFF -Djpeg=ON -Dold-jpeg=ON -Djpeg12=OFF -Dzlib=ON -Dlibdeflate=ON \
  -Dlzma=ON -Dzstd=ON -Dwebp=ON -Djbig=ON -Dlerc=ON "${jpeg_options[@]}" "${zlib_options[@]}" \
  -DLIBLZMA_INCLUDE_DIR="$prefix/include" -DLIBLZMA_LIBRARY="$prefix/lib/liblzma.a" \
  -DZSTD_INCLUDE_DIR="$prefix/include" -DZSTD_LIBRARY_RELEASE="$prefix/lib/libzstd.a" \
  -DWebP_INCLUDE_DIR="$prefix/include" -DWebP_LIBRARY_RELEASE="$prefix/lib/libwebp.a" \
  -DJBIG_INCLUDE_DIR="$prefix/include" -DJBIG_LIBRARY_RELEASE="$prefix/lib/libjbig.a" \
  -DLERC_INCLUDE_DIR="$prefix/include" -DLERC_LIBRARY_RELEASE="$prefix/lib/libLerc.a" \
  -DDeflate_INCLUDE_DIR="$prefix/include" -DDeflate_LIBRARY_RELEASE="$prefix/lib/libdeflate.a"
# A codec libtiff could not find is silently left out; a build without one must not pass.
tiff_symbols=$("${tools}nm" "$prefix/lib/libtiff.a")
for codec in LZMA ZSTD WebP JBIG LERC OJPEG JPEG ZIP; do
  grep -q " T TIFFInit$codec\$" <<<"$tiff_symbols" ||
    { echo "build-deps: libtiff was built without its $codec codec" >&2; exit 1; }
done
# The archives libtiff needs, after it, in an order a one-pass linker accepts; OpenCV passes
# this list on to every program linking its image codecs.
tiff_archives="$prefix/lib/libtiff.a"
for archive in libwebp.a libzstd.a liblzma.a libjbig.a libLerc.a libdeflate.a libjpeg.a libz.a; do
  tiff_archives+=";$prefix/lib/$archive"
done

# Unicode's normalisation and case folding, for the names of images that may share a file.
utf8proc=$(fetch_source utf8proc utf8proc-)
configure_and_install "$utf8proc" -DUTF8PROC_INSTALL=ON -DUTF8PROC_ENABLE_TESTING=OFF

# Only core and imgcodecs, with the codecs above; everything that would look for more, load
# plugins or download anything is off. No run-time CPU dispatch: the baseline SIMD code alone
# gives the same planes and halves the build. Debian's source leaves out carotene, the ARM
# acceleration layer.
opencv=$(fetch_source opencv opencv-)
configure_and_install "$opencv" -DBUILD_LIST=core,imgcodecs \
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
  -DWITH_DIRECTX=OFF -DWITH_CAROTENE=OFF -DOPENCV_SKIP_PYTHON_LOADER=ON \
  -DINSTALL_CREATE_DISTRIB=OFF \
  "${jpeg_options[@]}" "${zlib_options[@]}" \
  -DPNG_PNG_INCLUDE_DIR="$prefix/include" -DPNG_LIBRARY="$prefix/lib/libpng16.a" \
  -DTIFF_INCLUDE_DIR="$prefix/include" -DTIFF_LIBRARY="$tiff_archives"
rm -rf "$work"

// The least work the job needs on one core: decode each JPEG named on the command line to
// blue-green-red pixels, split them into three planes, and encode each plane as a greyscale
// JPEG at the quality planesplit's encoder uses, written as R_, G_ and B_ + name. No checks
// beyond what keeps it honest, no temporary files, no flushing to the disk.
#include <turbojpeg.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kQuality = 95;  // OpenCV's default JPEG quality.

bool split_one(tjhandle decoder, tjhandle encoder, const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  const std::vector<unsigned char> jpeg{std::istreambuf_iterator<char>(in), {}};
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  if (tjDecompressHeader3(decoder, jpeg.data(), jpeg.size(), &width, &height, &subsampling,
                          &colourspace) != 0) {
    return false;
  }
  std::vector<unsigned char> bgr(static_cast<std::size_t>(width) * height * 3);
  if (tjDecompress2(decoder, jpeg.data(), jpeg.size(), bgr.data(), width, 0, height, TJPF_BGR,
                    0) != 0) {
    return false;
  }
  const std::size_t pixels = static_cast<std::size_t>(width) * height;
  std::vector<unsigned char> planes[3];
  for (auto& plane : planes) plane.resize(pixels);
  for (std::size_t i = 0; i < pixels; ++i) {
    planes[0][i] = bgr[3 * i];
    planes[1][i] = bgr[3 * i + 1];
    planes[2][i] = bgr[3 * i + 2];
  }
  const char* prefixes[3] = {"B_", "G_", "R_"};
  for (int p = 2; p >= 0; --p) {
    unsigned char* out = nullptr;
    unsigned long size = 0;
    if (tjCompress2(encoder, planes[p].data(), width, 0, height, TJPF_GRAY, &out, &size,
                    TJSAMP_GRAY, kQuality, 0) != 0) {
      return false;
    }
    std::ofstream file(prefixes[p] + name, std::ios::binary);
    file.write(reinterpret_cast<const char*>(out), static_cast<std::streamsize>(size));
    tjFree(out);
    if (!file) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  tjhandle decoder = tjInitDecompress();
  tjhandle encoder = tjInitCompress();
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    if (!split_one(decoder, encoder, argv[i])) {
      std::fprintf(stderr, "floor: %s: failed\n", argv[i]);
      status = 1;
    }
  }
  tjDestroy(decoder);
  tjDestroy(encoder);
  return status;
}

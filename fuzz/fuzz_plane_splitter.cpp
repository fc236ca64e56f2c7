// Arbitrary bytes as a ".jpg" and as a ".tif" file, split in a private working folder: the
// splitter must report or split, never crash, and leave no temporary behind.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/split.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Keeps decoded sizes within the fuzzer's memory limit; the library reads it on first use.
  setenv("OPENCV_IO_MAX_IMAGE_PIXELS", "4194304", 1);
  std::string folder = (fs::temp_directory_path() / "planesplit-fuzz-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr || chdir(folder.c_str()) != 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (const char* name : {"input.jpg", "input.tif"}) {
    std::ofstream(name, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    const SplitOutcome outcome = split_and_wait(name);
    if (!outcome.complete() && outcome.problems.front().told().find(name) == std::string::npos) {
      std::abort();
    }
  }
  for (const auto& entry : fs::directory_iterator(".")) {
    if (entry.path().filename().string().front() == '.') std::abort();  // A temporary was left.
    fs::remove(entry.path());
  }
  return 0;
}

// Arbitrary bytes as a listing: every line comes out without line feeds or NULs, and the
// reader ends.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "listing/line_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream listing(std::string(reinterpret_cast<const char*>(data), size));
  std::string line;
  std::size_t lines = 0;
  while (read_listing_line(listing, line)) {
    if (line.find('\n') != std::string::npos || line.find('\0') != std::string::npos) std::abort();
    if (++lines > size + 1) std::abort();
  }
  return 0;
}

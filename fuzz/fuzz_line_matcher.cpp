// Arbitrary lines and extensions: a name, when there is one, is a piece of the line after its
// last blank (or the whole line's start) that holds the extension.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "listing/line_matcher.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t extension_size = std::min<std::size_t>(data[0] % 6, size - 1);
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string_view extension = bytes.substr(0, extension_size);
  const std::string_view line = bytes.substr(extension_size);

  const auto name = match_listing_line(line, extension);
  if (!name) return 0;
  if (line.find(*name) == std::string_view::npos) std::abort();
  if (name->find(' ') != std::string::npos) std::abort();
  const std::size_t found = line.find(extension);
  if (found == 0 || found == std::string_view::npos) std::abort();
  return 0;
}

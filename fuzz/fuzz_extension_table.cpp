// Arbitrary patterns: one entry per '.', each starting with it and at most four characters.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "listing/extension_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view pattern(reinterpret_cast<const char*>(data), size);
  const ExtensionTable table = build_extension_table(pattern);
  if (table.size() != static_cast<std::size_t>(std::count(pattern.begin(), pattern.end(), '.'))) {
    std::abort();
  }
  for (const std::string& entry : table) {
    if (entry.empty() || entry.front() != '.' || entry.size() > 4) std::abort();
  }
  return 0;
}

#include "listing/extension_table.h"

#include <algorithm>

namespace {
constexpr std::size_t kEntryLength = 4;
}

ExtensionTable build_extension_table(std::string_view pattern) {
  ExtensionTable table;
  table.reserve(static_cast<std::size_t>(std::count(pattern.begin(), pattern.end(), '.')));
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '.') table.emplace_back(pattern.substr(i, kEntryLength));
  }
  return table;
}

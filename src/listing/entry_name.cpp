#include "listing/entry_name.h"

std::optional<std::string_view> listed_entry_name(std::string_view line,
                                                  const EntryNames& entries) {
  // The first blank that a name follows gives the longest name.
  for (std::size_t blank = line.find(' '); blank != std::string_view::npos;
       blank = line.find(' ', blank + 1)) {
    const std::string_view rest = line.substr(blank + 1);
    if (!rest.empty() && entries.find(rest) != entries.end()) return rest;
  }
  return std::nullopt;
}

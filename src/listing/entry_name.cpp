#include "listing/entry_name.h"

#include <algorithm>
#include <cstddef>
#include <map>

namespace {

using Positions = std::multimap<std::string_view, std::size_t, std::less<>>;

// The entries that end `line` right after a blank, each with its places in the folder's order.
std::vector<Positions::const_iterator> entries_ending(std::string_view line,
                                                      const Positions& positions) {
  std::vector<Positions::const_iterator> found;
  for (std::size_t blank = line.find(' '); blank != std::string_view::npos;
       blank = line.find(' ', blank + 1)) {
    const auto [first, last] = positions.equal_range(line.substr(blank + 1));
    for (auto place = first; place != last; ++place) found.push_back(place);
  }
  return found;
}

}  // namespace

std::vector<std::string> entries_of_lines(std::string_view listing,
                                          const std::vector<std::string>& names) {
  Positions positions;
  for (std::size_t at = 0; at < names.size(); ++at) positions.emplace(names[at], at);
  std::vector<std::string> entries;
  // Where in the folder's order the last line's entry stood.
  std::size_t next = 0;
  while (!listing.empty()) {
    const std::size_t end = listing.find('\n');
    std::string_view line = listing.substr(0, end);
    listing.remove_prefix(end == std::string_view::npos ? listing.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::vector<Positions::const_iterator> found = entries_ending(line, positions);
    if (found.empty()) {
      entries.emplace_back();
      continue;
    }
    // The first place at or after the last line's entry; where every one lies before it (the
    // folder changed between dir's reading and this one), the longest name.
    const auto in_order = [next](Positions::const_iterator a, Positions::const_iterator b) {
      const bool a_ahead = a->second >= next, b_ahead = b->second >= next;
      if (a_ahead != b_ahead) return a_ahead;
      if (a_ahead) return a->second < b->second;
      return a->first.size() > b->first.size();
    };
    const auto entry = *std::min_element(found.begin(), found.end(), in_order);
    entries.emplace_back(entry->first);
    next = entry->second + 1;
  }
  return entries;
}

#include "listing/dir_output.h"

#include <algorithm>
#include <array>
#include <set>

namespace {

using Names = std::set<std::string_view, std::less<>>;

char in_lower_case(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return in_lower_case(x) == in_lower_case(y);
         });
}

// Whether `text` begins with the word `word`: followed by a blank or the line's end.
bool begins_with_word(std::string_view text, std::string_view word) {
  if (text.size() < word.size() || !same_ignoring_case(text.substr(0, word.size()), word)) {
    return false;
  }
  const std::string_view after = text.substr(word.size());
  return after.empty() || after.front() == ' ' || after.front() == '\r';
}

// Whether a word of `line` is `folder`, as in dir's "Directory of C:\photos" in every language
// (" C:\photos のディレクトリ" in Japanese). Windows' paths ignore case.
bool names_the_folder(std::string_view line, std::string_view folder) {
  for (std::size_t start = 0;; ++start) {
    if (begins_with_word(line.substr(start), folder)) return true;
    start = line.find(' ', start);
    if (start == std::string_view::npos) return false;
  }
}

// The line without the " [target]" that dir shows after the name of a link or junction: the
// name is one of `names` that follows a blank after the link's kind and is followed by " [",
// at the first place one does (the longest there), whatever brackets the target holds.
std::string_view without_link_target(std::string_view line, const Names& names) {
  constexpr std::array<std::string_view, 3> kLinkKinds{"<SYMLINK>", "<SYMLINKD>", "<JUNCTION>"};
  std::size_t kind_end = std::string_view::npos;
  for (const std::string_view kind : kLinkKinds) {
    const std::size_t at = line.find(kind);
    if (at != std::string_view::npos) kind_end = std::min(kind_end, at + kind.size());
  }
  if (kind_end == std::string_view::npos) return line;
  constexpr std::string_view kTargetStart = " [";
  for (std::size_t blank = line.find(' ', kind_end); blank != std::string_view::npos;
       blank = line.find(' ', blank + 1)) {
    for (std::size_t target = line.rfind(kTargetStart);
         target != std::string_view::npos && target > blank;
         target = line.rfind(kTargetStart, target - 1)) {
      if (names.count(line.substr(blank + 1, target - blank - 1)) != 0) {
        return line.substr(0, target);
      }
    }
  }
  return line;
}

}  // namespace

std::optional<std::string> listing_from_dir_output(std::string_view text, std::string_view folder,
                                                   const std::vector<std::string>& entries) {
  const Names names(entries.begin(), entries.end());
  std::string listing;
  bool in_header = true;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (in_header) {
      in_header = !names_the_folder(line, folder);
      continue;
    }
    listing.append(without_link_target(line, names));
    listing += '\n';
  }
  if (in_header) return std::nullopt;
  return listing;
}

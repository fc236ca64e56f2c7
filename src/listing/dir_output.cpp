#include "listing/dir_output.h"

#include <algorithm>
#include <array>

namespace {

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

// The line without the " [target]" that dir shows after the name of a link or junction.
std::string_view without_link_target(std::string_view line) {
  constexpr std::array<std::string_view, 3> kLinkKinds{"<SYMLINK>", "<SYMLINKD>", "<JUNCTION>"};
  bool is_link = false;
  for (const std::string_view kind : kLinkKinds) {
    is_link = is_link || line.find(kind) != std::string_view::npos;
  }
  std::string_view content = line;
  if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
  if (!is_link || content.empty() || content.back() != ']') return line;
  // The target's own brackets are balanced: its opening bracket is the one that closes last.
  int depth = 0;
  for (std::size_t at = content.size(); at-- > 1;) {
    depth += content[at] == ']' ? 1 : content[at] == '[' ? -1 : 0;
    if (depth == 0) {
      return content[at - 1] == ' ' ? content.substr(0, at - 1) : line;
    }
  }
  return line;
}

}  // namespace

std::optional<std::string> listing_from_dir_output(std::string_view text, std::string_view folder) {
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
    listing.append(without_link_target(line));
    listing += '\n';
  }
  if (in_header) return std::nullopt;
  return listing;
}

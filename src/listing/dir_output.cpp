#include "listing/dir_output.h"

#include <array>

namespace {

bool begins_with_digit(std::string_view line) {
  return !line.empty() && line.front() >= '0' && line.front() <= '9';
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

std::optional<std::string> listing_from_dir_output(std::string_view text) {
  std::string listing;
  bool in_header = true;
  bool holds_lines = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    holds_lines = holds_lines || line.find_first_not_of(" \r") != std::string_view::npos;
    in_header = in_header && !begins_with_digit(line);
    if (in_header) continue;
    listing.append(without_link_target(line));
    listing += '\n';
  }
  if (holds_lines && listing.empty()) return std::nullopt;
  return listing;
}

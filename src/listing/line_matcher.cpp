#include "listing/line_matcher.h"

std::optional<std::string> match_listing_line(std::string_view line, std::string_view extension) {
  const std::size_t found = line.find(extension);
  if (found == std::string_view::npos || found == 0) return std::nullopt;

  const std::size_t last_blank = line.rfind(' ');
  if (last_blank == std::string_view::npos) {
    return std::string(line.substr(0, found + extension.size()));
  }
  const std::size_t start = last_blank + 1;
  if (last_blank > found) return std::string(line.substr(start));
  return std::string(line.substr(start, found + extension.size() - start));
}

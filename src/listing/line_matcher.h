#pragma once

#include <optional>
#include <string>
#include <string_view>

// Decides whether one listing line names an image with `extension` and cuts the name out.
//
// The listing puts each entry's name last on its line after a blank, so the name starts after
// the line's last blank (or at the line's start when it has none) and ends with the first
// occurrence of `extension`. When the last blank lies after that occurrence the name runs to
// the end of the line instead. A line that lacks the extension, or begins with it, gives no
// name. Matching is byte for byte and case-sensitive; a name holding blanks yields only its
// part after the last blank.
[[nodiscard]] std::optional<std::string> match_listing_line(std::string_view line,
                                                            std::string_view extension);

#pragma once

#include <optional>
#include <string>
#include <string_view>

// The listing lines in what Windows' dir printed, one entry per line with its name last, as the
// run reads them:
// - dir's header (the volume's label and serial number, the folder's path, and the empty lines
//   between them) is left out: it is every line before the first entry, and entry lines, unlike
//   the header's in any language, begin with their date's first digit;
// - a symbolic link or junction, which dir shows as "<SYMLINK>      link.jpg [target.jpg]",
//   keeps its own name only, so that the name taken is the link's.
// Nothing when the text holds lines but not one entry in dir's layout, as when the DIRCMD
// variable has changed that layout: such a listing cannot be read.
[[nodiscard]] std::optional<std::string> listing_from_dir_output(std::string_view text);

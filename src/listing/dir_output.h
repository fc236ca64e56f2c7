#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The listing lines in what Windows' dir printed for the folder `folder` (its full path), one
// entry per line with its name last, as the run reads them:
// - dir's header (the volume's label and serial number, the folder's path, and the empty lines
//   between them) is left out: it ends with the line that names the folder, in any language
//   and whatever the regional date and time formats make of the entry lines after it;
// - a symbolic link or junction, which dir shows as "<SYMLINK>      link.jpg [target.jpg]",
//   keeps its own name only, one of `entries` (the folder's names), so that the name taken is
//   the link's whatever brackets its target holds.
// Nothing when no line of the header names `folder`: the interpreter listed another folder (as
// it does where it cannot work in the one it was started in), or printed no header (as when the
// DIRCMD variable has changed dir's layout). Such a listing must not be read.
[[nodiscard]] std::optional<std::string> listing_from_dir_output(
    std::string_view text, std::string_view folder, const std::vector<std::string>& entries);

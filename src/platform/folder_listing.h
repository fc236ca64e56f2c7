#pragma once

#include <string>

#include "platform/command.h"

// Writes a listing of the working folder into `listing_file` in the layout of Windows' `dir`, one
// entry per line with its name last after a blank:
//
//   12/15/2026  03:06 AM    <DIR>          .
//   12/14/2026  10:00 PM         1,234,567 photo.jpg
//
// "." and ".." come first, then the entries in listed_before's order; two summary lines close
// the listing. There is no header line, because dir's header shows the folder's own path, which
// could look like an image name. Hidden entries (names beginning with '.'), names holding a line
// feed or a carriage return, and symbolic links that point nowhere are left out; other links are
// listed as what they point to. The folder is read first and the listing then written as the
// whole-file writer writes a file, so `listing_file` holds the earlier listing or all of this
// one, never part of it, and is listed as it was before. The listing written is also returned,
// in `CommandResult::listing`; a folder that cannot be read is told by its full path.
[[nodiscard]] CommandResult write_folder_listing(const std::string& listing_file);

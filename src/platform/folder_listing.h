#pragma once

#include <string>

#include "platform/command.h"

// Writes a listing of `folder` into `listing_file` in the layout of Windows' `dir`, one entry
// per line with its name last after a blank:
//
//   12/15/2026  03:06 AM    <DIR>          .
//   12/14/2026  10:00 PM         1,234,567 photo.jpg
//
// "." and ".." come first, then the entries by name compared without regard to ASCII case,
// ties broken byte by byte; two summary lines close the listing. There is no header line,
// because dir's header shows the folder's own path, which could look like an image name.
// The listing file is created (or emptied) before the folder is read, so it lists itself
// with size 0. Hidden entries (names beginning with '.'), names holding a line feed or a
// carriage return, and symbolic links that point nowhere are left out; other links are listed
// as what they point to. The listing written is also returned, in `CommandResult::listing`.
[[nodiscard]] CommandResult write_folder_listing(const std::string& folder,
                                                 const std::string& listing_file);

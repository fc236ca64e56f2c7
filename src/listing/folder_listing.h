#pragma once

#include <string>
#include <vector>

#include "platform/failure.h"

// A listing of the working folder, as this run wrote it.
struct FolderListing {
  Failure failure;   // Why there is none, if there is none.
  std::string text;  // Its lines, one per entry with its name last after a blank, in UTF-8.
  // The whole name of the entry each line of `text` shows, in the order of the lines; empty for
  // a line that shows none (a summary line).
  std::vector<std::string> line_entries;
};

// Writes the working folder's listing into `listing_file` in the layout of Windows' `dir`, and
// returns it as this run wrote it, whatever becomes of the file afterwards: another run in the
// same folder may rewrite it while this one goes on. The file holds the earlier listing or all
// of this one, never part of it; whatever had its name (a link among others) is replaced, never
// written through.
//
// On Windows the command interpreter's own `dir` lists the folder (see folder_listing_windows).
// Elsewhere the listing is made in-process (see folder_listing_posix):
//
//   12/15/2026  03:06 AM    <DIR>          .
//   12/14/2026  10:00 PM         1,234,567 photo.jpg
//
// "." and ".." come first, then the entries in listed_before's order; two summary lines close
// it. There is no header line, because dir's header shows the folder's own path, which could
// look like an image name. Hidden entries (names beginning with '.'), names holding a line feed
// or a carriage return, and symbolic links that point nowhere are left out; other links are
// listed as what they point to. The folder is read before the file is written, so the listing
// shows `listing_file` as it was before.
[[nodiscard]] FolderListing list_working_folder(const std::string& listing_file);

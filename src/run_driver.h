#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

#include "image_work_pool.h"
#include "listing/extension_table.h"
#include "listing/folder_listing.h"
#include "planes/plane_splitter.h"
#include "platform/path.h"

inline constexpr const char* kListingFile = "images.txt";
inline constexpr std::string_view kAnnouncementPrefix = "Mam tu taki obraz: ";

enum ExitStatus : int { kExitSuccess = 0, kExitFailure = 1, kExitUsage = 2 };

// How a pass over the listing ended.
struct ListingPass {
  bool all_handled = true;  // Every image handed on was done in full.
  int output_error = 0;     // The errno of an announcement that could not be written, or 0.
};

// Tests every line of the listing against every extension of `table`, in table order. For each
// match it prints "Mam tu taki obraz: " + name on `out`, flushed, and only then hands the name
// to `handle_image`, with the entry's whole name where the name was cut at one of its blanks. An
// announcement that cannot be written ends the pass before its image. `shown_folder` goes before
// the name in the announcement, as in messages, and both are shown as `names_on_out` says.
[[nodiscard]] ListingPass announce_listed_images(const FolderListing& listed,
                                                 const ExtensionTable& table, std::ostream& out,
                                                 const ImageHandler& handle_image,
                                                 std::string_view shown_folder = {},
                                                 Shown names_on_out = Shown::kAsListed);

// Writes `text` on `out` and flushes it; returns 0, or the errno of the failed write.
[[nodiscard]] int write_out(std::ostream& out, std::string_view text);

// The line reporting a write to standard output that failed with `error_number`.
[[nodiscard]] std::string output_failure(int error_number);

// How a run ended, and how many of the images it announced were split whole and how many not.
struct RunOutcome {
  ExitStatus status = kExitSuccess;
  unsigned images_split = 0;
  unsigned images_failed = 0;
};

// One pass over the current working folder: has the command interpreter write "images.txt",
// reads the listing this run wrote, announces every image it names and splits it into plane files
// of `depth`, on up to `jobs` worker threads when `jobs` is more than 1 (and one after another on
// this thread otherwise). Problems go to `err` as whole lines naming the file and the cause.
// Announcements and messages show each file's name after `shown_folder`: the folder as the user
// named it and a separator, or nothing for a run started in the folder. Announcements show names
// as `names_on_out` says (safely on a terminal, as listed for a script), messages always safely.
[[nodiscard]] RunOutcome run_in_working_folder(std::ostream& out, std::ostream& err, unsigned jobs,
                                               PlaneDepth depth = PlaneDepth::kEightBits,
                                               std::string_view shown_folder = {},
                                               Shown names_on_out = Shown::kAsListed);

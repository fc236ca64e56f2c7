#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

#include "listing/extension_table.h"

inline constexpr const char* kListingCommand = "dir >images.txt";
inline constexpr const char* kListingFile = "images.txt";
inline constexpr std::string_view kAnnouncementPrefix = "Mam tu taki obraz: ";

enum ExitStatus : int { kExitSuccess = 0, kExitFailure = 1, kExitUsage = 2 };

// Does the work for one announced image and tells whether all of it was done. Problems are
// reported by the handler itself.
using ImageHandler = std::function<bool(const std::string& image_name)>;

// Tests every line of `listing` against every extension of `table`, in table order. For each
// match it prints "Mam tu taki obraz: " + name on `out`, flushed, and only then hands the name
// to `handle_image`. Returns whether every handled image was done in full.
[[nodiscard]] bool announce_listed_images(std::istream& listing, const ExtensionTable& table,
                                          std::ostream& out, const ImageHandler& handle_image);

// One pass over the current working folder: has the command interpreter write "images.txt",
// reads it, announces every image it names and splits it into plane files, on up to `jobs`
// worker threads when `jobs` is more than 1 (and one after another on this thread otherwise).
// Problems go to `err` as whole lines naming the file and the cause.
[[nodiscard]] ExitStatus run_in_working_folder(std::ostream& out, std::ostream& err, unsigned jobs);

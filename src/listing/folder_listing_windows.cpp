#include "files/whole_file.h"
#include "listing/dir_output.h"
#include "listing/entry_name.h"
#include "listing/folder_listing.h"
#include "platform/command.h"
#include "platform/file_system.h"
#include "platform/folder.h"

namespace {

// The folder-listing command, its output added to the empty `file`: the run's temporaries are
// hidden files, which cmd's ">" cannot open (it asks for a file made anew, which Windows refuses
// for a hidden one that exists), where ">>" opens the file as it is.
std::string listing_command(const std::string& file) { return "dir >>" + file; }

// The bytes of the file `name`, as the system had them when it was opened.
Failure read_whole(const std::string& name, std::string& bytes) {
  const file_system::ReadableFile file(name);
  if (file.failure()) return file.failure();
  bytes.resize(static_cast<std::size_t>(file.size()));
  std::size_t got = 0;
  if (const int error_number = file.read_at(0, bytes.data(), bytes.size(), got)) {
    return Failure::because(error_number);
  }
  bytes.resize(got);
  return {};
}

}  // namespace

// The interpreter writes the listing into a temporary of this run's own, which then takes the
// listing's name in one step: another run's listing never mixes with this one's, and the name
// holds the earlier listing or this whole one, never part of it. The folder's names are read
// too, so that each line's entry is known whatever dir's columns look like.
FolderListing list_working_folder(const std::string& listing_file) {
  if (Failure failure = interpreter_cannot_work_here()) return {failure, {}, {}};
  ScratchFile scratch;
  if (scratch.failure()) return {scratch.failure().of(listing_file), {}, {}};
  if (const int error_number = scratch.close()) {
    return {Failure::because(error_number).of(listing_file), {}, {}};
  }
  const Failure interpreted = run_command(listing_command(scratch.name()));
  FolderNames folder;
  if (Failure failure = read_working_folder_names(folder)) return {failure, {}, {}};
  std::string bytes;
  if (Failure failure = read_whole(scratch.name(), bytes)) {
    if (interpreted) return {interpreted, {}, {}};
    return {failure.of(listing_file, "the command interpreter wrote no listing"), {}, {}};
  }
  // dir's header, which shows the folder's path and the volume's label, is left out, so that
  // neither can be taken for an image.
  const std::optional<std::string> listing = listing_from_dir_output(
      text_from_interpreter_file(bytes), working_folder_path(), folder.names);
  // dir finds nothing to list in a drive's root that holds nothing it shows (a root has no "."
  // and ".."), and says so by failing after its header ("File Not Found"): the listing is empty.
  const bool nothing_found = !folder.any_listed_by_dir && listing &&
                             listing->find_first_not_of(" \r\n") == std::string::npos;
  if (interpreted && !nothing_found) return {interpreted, {}, {}};
  if (!listing) {
    return {Failure::because("dir's header does not name this folder")
                .of(listing_file, "cannot read the listing"),
            {},
            {}};
  }
  if (Failure failure = replace_files({{listing_file, bytes}}).front()) return {failure, {}, {}};
  std::vector<std::string> line_entries = entries_of_lines(*listing, folder.names);
  return {{}, *listing, std::move(line_entries)};
}

#include "run_driver.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <ostream>

#include "listing/line_matcher.h"
#include "listing/line_reader.h"
#include "platform/command.h"

bool announce_listed_images(std::istream& listing, const ExtensionTable& table, std::ostream& out,
                            const ImageHandler& handle_image) {
  bool all_handled = true;
  std::string line;
  while (read_listing_line(listing, line)) {
    for (const std::string& extension : table) {
      const auto image_name = match_listing_line(line, extension);
      if (!image_name) continue;
      out << kAnnouncementPrefix << *image_name << '\n' << std::flush;
      all_handled = handle_image(*image_name) && all_handled;
    }
  }
  return all_handled;
}

ExitStatus run_in_working_folder(std::ostream& out, std::ostream& err,
                                 const ImageHandler& handle_image) {
  // A failed listing must not let the run go on with a stale "images.txt" from an earlier run.
  const CommandResult listed = run_command(kListingCommand);
  if (!listed.succeeded()) {
    err << "planesplit: cannot list the folder: " << listed.reason << '\n';
    return kExitFailure;
  }
  const ExtensionTable table = build_extension_table(kExtensionPattern);
  std::ifstream listing(kListingFile, std::ios::binary);
  if (!listing) {
    err << "planesplit: " << kListingFile << ": cannot read: " << std::strerror(errno) << '\n';
    return kExitFailure;
  }
  const bool all_handled = announce_listed_images(listing, table, out, handle_image);
  if (listing.bad()) {
    err << "planesplit: " << kListingFile << ": cannot read: " << std::strerror(errno) << '\n';
    return kExitFailure;
  }
  return all_handled ? kExitSuccess : kExitFailure;
}

#include "run_driver.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <ostream>

#include "image_work_pool.h"
#include "listing/line_matcher.h"
#include "listing/line_reader.h"
#include "planes/plane_splitter.h"
#include "platform/command.h"

namespace {

void report(std::ostream& err, const std::string& problem) {
  // Workers report too: one locked write per message keeps every message a whole line.
  static std::mutex one_at_a_time;
  const std::lock_guard lock(one_at_a_time);
  err << ("planesplit: " + problem + "\n") << std::flush;
}

bool split_and_report(const std::string& image_name, std::ostream& err) {
  const SplitOutcome outcome = split_image_planes(image_name);
  for (const std::string& problem : outcome.problems) report(err, problem);
  return outcome.complete();
}

std::string unreadable_listing() {
  return std::string(kListingFile) + ": cannot read: " + std::strerror(errno);
}

}  // namespace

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

ExitStatus run_in_working_folder(std::ostream& out, std::ostream& err, unsigned jobs) {
  // A failed listing must not let the run go on with a stale "images.txt" from an earlier run.
  const CommandResult listed = run_command(kListingCommand);
  if (!listed.succeeded()) {
    report(err, "cannot list the folder: " + listed.reason);
    return kExitFailure;
  }
  const ExtensionTable table = build_extension_table(kExtensionPattern);
  std::ifstream listing(kListingFile, std::ios::binary);
  if (!listing) {
    report(err, unreadable_listing());
    return kExitFailure;
  }
  const ImageHandler split = [&err](const std::string& name) {
    return split_and_report(name, err);
  };
  bool all_handled = true;
  if (jobs <= 1) {
    all_handled = announce_listed_images(listing, table, out, split);
  } else {
    ImageWorkPool pool(jobs, split);
    const ImageHandler hand_to_pool = [&pool](const std::string& name) {
      pool.submit(name);
      return true;
    };
    const bool announced = announce_listed_images(listing, table, out, hand_to_pool);
    all_handled = pool.finish() && announced;
  }
  if (listing.bad()) {
    report(err, unreadable_listing());
    return kExitFailure;
  }
  return all_handled ? kExitSuccess : kExitFailure;
}

#include "run_driver.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <istream>
#include <memory>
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

bool split_and_report(const std::string& image_name, std::ostream& err, unsigned threads) {
  const SplitOutcome outcome = split_image_planes(image_name, threads);
  for (const std::string& warning : outcome.warnings) report(err, warning);
  for (const std::string& problem : outcome.problems) report(err, problem);
  return outcome.complete();
}

std::string unreadable_listing() {
  return std::string(kListingFile) + ": cannot read: " + std::strerror(errno);
}

}  // namespace

int write_out(std::ostream& out, std::string_view text) {
  errno = 0;
  out << text << std::flush;
  if (out) return 0;
  return errno != 0 ? errno : EIO;
}

std::string output_failure(int error_number) {
  return std::string("standard output: write error: ") + std::strerror(error_number);
}

ListingPass announce_listed_images(std::istream& listing, const ExtensionTable& table,
                                   std::ostream& out, const ImageHandler& handle_image) {
  ListingPass pass;
  std::string line;
  while (read_listing_line(listing, line)) {
    for (const std::string& extension : table) {
      const auto image_name = match_listing_line(line, extension);
      if (!image_name) continue;
      pass.output_error = write_out(out, std::string(kAnnouncementPrefix) + *image_name + '\n');
      if (pass.output_error != 0) return pass;
      pass.all_handled = handle_image(*image_name) && pass.all_handled;
    }
  }
  return pass;
}

ExitStatus run_in_working_folder(std::ostream& out, std::ostream& err, unsigned jobs) {
  // A failed listing must not let the run go on with a stale "images.txt" from an earlier run.
  const CommandResult listed = run_command(kListingCommand);
  if (!listed.succeeded()) {
    report(err, "cannot list the folder: " + listed.reason);
    return kExitFailure;
  }
  const ExtensionTable table = build_extension_table(kExtensionPattern);
  const std::unique_ptr<std::istream> opened = open_listing(kListingFile);
  std::istream& listing = *opened;
  if (!listing) {
    report(err, unreadable_listing());
    return kExitFailure;
  }
  ListingPass pass;
  if (jobs <= 1) {
    const ImageHandler split = [&err](const std::string& name) {
      return split_and_report(name, err, 1);
    };
    pass = announce_listed_images(listing, table, out, split);
  } else {
    // An image started while fewer than `jobs` are being split, as at the end of the listing
    // or in a folder of one large photograph, has the idle workers' share for its planes.
    std::atomic<unsigned> splitting{0};
    const ImageHandler split = [&err, &splitting, jobs](const std::string& name) {
      const unsigned busy = splitting.fetch_add(1);
      const bool split_whole = split_and_report(name, err, jobs - busy);
      splitting.fetch_sub(1);
      return split_whole;
    };
    ImageWorkPool pool(jobs, split);
    const ImageHandler hand_to_pool = [&pool](const std::string& name) {
      pool.submit(name);
      return true;
    };
    pass = announce_listed_images(listing, table, out, hand_to_pool);
    pass.all_handled = pool.finish() && pass.all_handled;
  }
  if (pass.output_error != 0) {
    report(err, output_failure(pass.output_error));
    return kExitFailure;
  }
  if (listing.bad()) {
    report(err, unreadable_listing());
    return kExitFailure;
  }
  return pass.all_handled ? kExitSuccess : kExitFailure;
}

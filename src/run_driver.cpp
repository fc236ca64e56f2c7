#include "run_driver.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <istream>
#include <mutex>
#include <new>
#include <ostream>
#include <sstream>

#include "command_line.h"
#include "descriptor_budget.h"
#include "files/whole_file.h"
#include "listing/folder_listing.h"
#include "listing/line_matcher.h"
#include "listing/line_reader.h"
#include "planes/plane_splitter.h"
#include "platform/interruption.h"
#include "platform/memory.h"
#include "platform/memory_room.h"
#include "platform/path.h"
#include "platform/process.h"

namespace {

std::mutex& reporting() {
  // Workers report too: one locked write per message keeps every message a whole line.
  static std::mutex one_at_a_time;
  return one_at_a_time;
}

// Holds back a report once the run is stopping: what failed may have failed because of it.
std::unique_lock<std::mutex> reporting_unless_stopping() {
  std::unique_lock lock(reporting());
  if (run_is_stopping()) wait_for_the_end();
  return lock;
}

// Standard error shows every name safely, wherever it goes: a terminal's user reads it as often
// as a log does.
void report(std::ostream& err, const std::string& problem) {
  const std::string line = shown_in_a_line("planesplit: " + problem) + '\n';
  const auto lock = reporting_unless_stopping();
  // Whichever thread finds standard error's reader gone, the run ends as it would on this one.
  stop_when_reader_gone(write_out(err, line));
}

// Reports what stopped an image's split without taking memory, of which there may be none.
void report_unsplit(std::ostream& err, const ListedImage& image, const char* reason) {
  const auto lock = reporting_unless_stopping();
  errno = 0;
  err << "planesplit: ";
  put_shown(err, image.shown_folder, Shown::kSafely);
  put_shown(err, name_in_messages(image.name), Shown::kSafely);
  err << ": cannot split: ";
  put_shown(err, reason, Shown::kSafely);
  err << '\n' << std::flush;
  if (!err) stop_when_reader_gone(errno);
}

// Reports everything the image's split met.
void report_outcome(const ListedImage& image, const SplitOutcome& outcome, std::ostream& err) {
  // Each warning, like each problem, begins with the name of the file it is said of.
  for (const std::string& warning : outcome.warnings) report(err, image.shown_folder + warning);
  for (const Failure& problem : outcome.problems) {
    std::string told = problem.of(image.shown_folder + problem.file, problem.action).told();
    // The most common puzzle: a name with blanks, of which only the last part was taken.
    if (outcome.source_missing && !image.listed_name.empty()) {
      told += " (cut at the last blank of the listed name '" + image.listed_name + "')";
    }
    report(err, told);
  }
}

// Runs `work`; every failure it meets ends with the image: the run goes on with the next one.
template <typename Work>
bool survived(const ListedImage& image, std::ostream& err, const Work& work) {
  try {
    work();
    return true;
  } catch (const std::bad_alloc&) {
    report_unsplit(err, image, "out of memory");
  } catch (const std::exception& error) {
    report_unsplit(err, image, error.what());
  }
  return false;
}

// What every image of one folder's run shares.
struct FolderRun {
  std::ostream& err;
  PlaneDepth depth;
  GroupFlusher& writer;
  MemoryAdmission& admission;
  const std::function<void(bool whole)>& count;
};

// Splits the image and has its outcome reported and counted once its planes are written.
// Returns false if the image was counted as failed here already.
bool split_and_report(const ListedImage& image, unsigned threads, const FolderRun& run) {
  std::ostream& err = run.err;
  const std::function<void(bool)>& count = run.count;
  const SplitDone told = [image, &err, count](const SplitOutcome& outcome) {
    const bool reported =
        survived(image, err, [&image, &outcome, &err] { report_outcome(image, outcome, err); });
    count(reported && outcome.complete());
  };
  const bool handed_over = survived(image, err, [&] {
    split_image_planes(image.name, run.writer, told, run.admission, threads, run.depth);
  });
  if (!handed_over) count(false);
  return handed_over;
}

// The entry's whole name when the image's name was cut out of it at one of its blanks: the
// line's last blank, where the name begins, lies inside the entry's name.
std::string name_cut_at_a_blank(const std::string& entry) {
  return entry.find(' ') == std::string::npos ? std::string() : entry;
}

}  // namespace

int write_out(std::ostream& out, std::string_view text) {
  errno = 0;
  out << text << std::flush;
  if (out) return 0;
  return errno != 0 ? errno : EIO;
}

std::string output_failure(int error_number) {
  return Failure::because(error_number).of("standard output", "write error").told();
}

ListingPass announce_listed_images(const FolderListing& listed, const ExtensionTable& table,
                                   std::ostream& out, const ImageHandler& handle_image,
                                   std::string_view shown_folder, Shown names_on_out) {
  ListingPass pass;
  std::istringstream listing(listed.text);
  std::string line;
  const std::string no_entry;
  for (std::size_t line_number = 0; read_listing_line(listing, line); ++line_number) {
    const std::string& entry =
        line_number < listed.line_entries.size() ? listed.line_entries[line_number] : no_entry;
    for (const std::string& extension : table) {
      const auto image_name = match_listing_line(line, extension);
      if (!image_name) continue;
      pass.output_error = write_out(
          out, std::string(kAnnouncementPrefix) +
                   shown_in_a_line(std::string(shown_folder) + *image_name, names_on_out) + '\n');
      if (pass.output_error != 0) {
        stop_when_reader_gone(pass.output_error);
        return pass;
      }
      const ListedImage image{*image_name, name_cut_at_a_blank(entry), std::string(shown_folder)};
      pass.all_handled = handle_image(image) && pass.all_handled;
    }
  }
  return pass;
}

RunOutcome run_in_working_folder(std::ostream& out, std::ostream& err, unsigned jobs,
                                 PlaneDepth depth, std::string_view shown_folder,
                                 Shown names_on_out) {
  // A failed listing must not let the run go on with a stale "images.txt" from an earlier run;
  // and the run reads the listing it wrote itself, which another run cannot rewrite under it.
  const FolderListing listed = list_working_folder(kListingFile);
  if (listed.failure) {
    // A folder that cannot be read is told by its full path already.
    const Failure& failure = listed.failure;
    const std::string file = holds_path_separator(failure.file)
                                 ? failure.file
                                 : std::string(shown_folder) + failure.file;
    report(err, "cannot list the folder: " + failure.of(file, failure.action).told());
    return {kExitFailure, 0, 0};
  }
  const ExtensionTable table = build_extension_table(kExtensionPattern);
  std::atomic<unsigned> split_whole{0}, failed{0};
  const std::function<void(bool)> count = [&split_whole, &failed](bool whole) {
    (whole ? split_whole : failed).fetch_add(1);
  };
  // Read now, before this folder's images take any, and once an earlier folder's memory, kept
  // for reuse, is given back, as a control group counts it; the admission outlives the writer,
  // which gives each image's share back once its planes are flushed.
  give_kept_memory_back();
  MemoryAdmission admission(memory_room());
  const descriptor_budget::Shares descriptors =
      descriptor_budget::shares_of(descriptor_budget::free_now(kMostJobs), jobs);
  jobs = descriptors.jobs;
  GroupFlusher writer(case_blind_key, descriptors.for_flushing);
  const FolderRun run{err, depth, writer, admission, count};
  ListingPass pass;
  if (jobs <= 1) {
    const ImageHandler split = [&run](const ListedImage& image) {
      return split_and_report(image, 1, run);
    };
    pass = announce_listed_images(listed, table, out, split, shown_folder, names_on_out);
  } else {
    // An image started while fewer than `jobs` are being split, as at the end of the listing
    // or in a folder of one large photograph, has the idle workers' share for its planes.
    std::atomic<unsigned> splitting{0};
    const ImageHandler split = [&splitting, &run, jobs](const ListedImage& image) {
      const unsigned busy = splitting.fetch_add(1);
      const bool handed_over = split_and_report(image, jobs - busy, run);
      splitting.fetch_sub(1);
      return handed_over;
    };
    // A worker's stack takes room of the hard limits where an address-space or data limit is
    // set: it starts only where that fits beside the images admitted.
    ImageWorkPool pool(jobs, split, [&admission] { return admission.take_thread_stack(); });
    const ImageHandler hand_to_pool = [&pool, &err, &count](const ListedImage& image) {
      try {
        pool.submit(image);
        return true;
      } catch (const std::bad_alloc&) {
        report_unsplit(err, image, "out of memory");
        count(false);
        return false;
      }
    };
    pass = announce_listed_images(listed, table, out, hand_to_pool, shown_folder, names_on_out);
    pass.all_handled = pool.finish() && pass.all_handled;
  }
  pass.all_handled = writer.finish() && failed.load() == 0 && pass.all_handled;
  RunOutcome outcome{pass.all_handled ? kExitSuccess : kExitFailure, split_whole.load(),
                     failed.load()};
  if (pass.output_error != 0) {
    report(err, output_failure(pass.output_error));
    outcome.status = kExitFailure;
  }
  return outcome;
}

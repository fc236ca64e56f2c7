#include <algorithm>
#include <cerrno>
#include <exception>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "files/whole_file.h"
#include "planes/plane_splitter.h"
#include "platform/interruption.h"
#include "platform/memory.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/working_folder.h"
#include "run_driver.h"

namespace {

unsigned worker_count(unsigned jobs) { return jobs != 0 ? jobs : usable_processors(kMostJobs); }

// Prints `text` for --help or --version; a write that fails is an error like any other.
int answer(const std::string& text) {
  const int error_number = write_out(std::cout, text);
  if (error_number == 0) return kExitSuccess;
  std::cerr << "planesplit: " << output_failure(error_number) << '\n';
  return kExitFailure;
}

// Started by a double click, the console window would close before anyone could read it.
void keep_the_console_open(const RunOutcome& outcome) {
  std::cerr << "planesplit: " << outcome.images_split << " image(s) split, "
            << outcome.images_failed << " failed; press a key to close this window\n"
            << std::flush;
  wait_for_a_key_press();
}

int usage_error(const std::string& message) {
  std::cerr << "planesplit: " << message << " (try 'planesplit --help')\n";
  return kExitUsage;
}

// What is wrong with the first folder named that is none or cannot be checked, so that no
// folder is worked in. A path whose kind cannot be learnt (a parent this user may not search, a
// path too long for the system) is no folder to go on with either: the run would fail it only
// after splitting the folders before it. A folder this user may not enter fails alone, when
// its turn comes.
std::optional<std::string> first_that_is_not_a_folder(const CommandLine& command_line) {
  for (const std::string& folder : command_line.folders) {
    const Failure failure = why_not_a_folder(folder);
    if (!failure) continue;
    const std::string shown = "'" + shown_in_a_line(folder) + "'";
    switch (failure.error_number) {
      case ENOTDIR:
        return shown + " is not a folder";
      case ENOENT:
      case 0:  // The system's own reason, in words (on Windows, a name no folder can have).
        return failure.of(shown).told();
      default:
        return failure.of(shown, "cannot check it").told();
    }
  }
  return std::nullopt;
}

// Runs in each folder named, in turn, as a run started there would, or in the working folder
// where none is; a folder that cannot be entered fails alone.
RunOutcome run_in_each_folder(const CommandLine& command_line) {
  const unsigned jobs = worker_count(command_line.jobs);
  const PlaneDepth depth =
      command_line.keep_depth ? PlaneDepth::kSourceDepthInTiffs : PlaneDepth::kEightBits;
  // A script reading a pipe or a file gets each name as listed; a terminal never a control one.
  const Shown names_on_out = standard_output_is_a_terminal() ? Shown::kSafely : Shown::kAsListed;
  if (command_line.folders.empty()) {
    return run_in_working_folder(std::cout, std::cerr, jobs, depth, {}, names_on_out);
  }
  RunOutcome all;
  for (const std::string& folder : command_line.folders) {
    RunOutcome outcome{kExitFailure, 0, 0};
    // A failed write of an earlier folder's announcement is told again as its own run would.
    std::cout.clear();
    if (const int error_number = enter_folder(folder)) {
      const Failure failure =
          Failure::because(error_number).of(shown_in_a_line(folder), "cannot enter the folder");
      // Standard error's reader gone ends the run here as it does in any folder's run.
      stop_when_reader_gone(write_out(std::cerr, "planesplit: " + failure.told() + "\n"));
    } else {
      outcome =
          run_in_working_folder(std::cout, std::cerr, jobs, depth, as_folder(folder), names_on_out);
    }
    all.images_split += outcome.images_split;
    all.images_failed += outcome.images_failed;
    all.status = std::max(all.status, outcome.status);
  }
  return all;
}

}  // namespace

int main(int argc, char** argv) {
  if (!prepare_process()) {
    // Whatever the run opened next could take a closed stream's place and receive its text.
    std::cerr << "planesplit: cannot start: a closed standard stream cannot be held open: neither "
                 "the null device nor the root folder can be opened\n";
    return kExitFailure;
  }
  // Workers write to standard error; tied, every such write would flush standard output too,
  // from the worker's thread, while the main thread writes announcements to it.
  std::cerr.tie(nullptr);
  const std::vector<std::string> arguments = program_arguments(argc, argv);
  const CommandLine command_line =
      parse_command_line(std::vector<std::string_view>(arguments.begin(), arguments.end()));
  switch (command_line.action) {
    case CommandLine::Action::kHelp:
      return answer(usage_text());
    case CommandLine::Action::kVersion:
      return answer(std::string("planesplit ") + PLANESPLIT_VERSION + '\n');
    case CommandLine::Action::kUsageError:
      return usage_error(command_line.usage_error);
    case CommandLine::Action::kRun:
      break;
  }
  if (const std::optional<std::string> not_a_folder = first_that_is_not_a_folder(command_line)) {
    return usage_error(*not_a_folder);
  }
  // On this thread, before any other starts: a library that fails there fails the run whole.
  try {
    prepare_image_library();
  } catch (const std::bad_alloc&) {
    std::cerr << "planesplit: cannot start: out of memory\n";
    return kExitFailure;
  } catch (const std::exception& error) {
    std::cerr << "planesplit: cannot start: " << error.what() << '\n';
    return kExitFailure;
  }
  if (const int error_number = handle_interruptions_on_a_thread(remove_temporaries_in_flight)) {
    // Without it an interruption would leave the run's temporaries behind.
    std::cerr << "planesplit: cannot start the thread that handles interruptions: "
              << Failure::because(error_number).told() << '\n';
    return kExitFailure;
  }
  keep_freed_memory_for_reuse();
  try {
    const RunOutcome outcome = run_in_each_folder(command_line);
    if (console_closes_with_the_run()) keep_the_console_open(outcome);
    return outcome.status;
  } catch (const std::bad_alloc&) {
    std::cerr << "planesplit: out of memory\n";
    return kExitFailure;
  } catch (const std::exception& error) {
    std::cerr << "planesplit: " << error.what() << '\n';
    return kExitFailure;
  }
}

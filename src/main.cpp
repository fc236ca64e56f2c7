#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "files/whole_file.h"
#include "platform/interruption.h"
#include "platform/memory.h"
#include "platform/process.h"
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
  const CommandLine command_line =
      parse_command_line(std::vector<std::string_view>(argv + 1, argv + argc));
  switch (command_line.action) {
    case CommandLine::Action::kHelp:
      return answer(usage_text());
    case CommandLine::Action::kVersion:
      return answer(std::string("planesplit ") + PLANESPLIT_VERSION + '\n');
    case CommandLine::Action::kUsageError:
      std::cerr << "planesplit: " << command_line.usage_error << " (try 'planesplit --help')\n";
      return kExitUsage;
    case CommandLine::Action::kRun:
      break;
  }
  clean_up_when_interrupted(remove_temporaries_in_flight);
  keep_freed_memory_for_reuse();
  try {
    const RunOutcome outcome = run_in_working_folder(
        std::cout, std::cerr, worker_count(command_line.jobs),
        command_line.keep_depth ? PlaneDepth::kSourceDepthInTiffs : PlaneDepth::kEightBits);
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

#include <algorithm>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "command_line.h"
#include "platform/interruption.h"
#include "platform/memory.h"
#include "run_driver.h"

namespace {

unsigned worker_count(unsigned jobs) {
  if (jobs != 0) return jobs;
  return std::max(1u, std::thread::hardware_concurrency());
}

// Prints `text` for --help or --version; a write that fails is an error like any other.
int answer(const std::string& text) {
  const int error_number = write_out(std::cout, text);
  if (error_number == 0) return kExitSuccess;
  std::cerr << "planesplit: " << output_failure(error_number) << '\n';
  return kExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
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
  remove_temporaries_when_interrupted();
  keep_freed_memory_for_reuse();
  try {
    return run_in_working_folder(std::cout, std::cerr, worker_count(command_line.jobs));
  } catch (const std::exception& error) {
    std::cerr << "planesplit: " << error.what() << '\n';
    return kExitFailure;
  }
}

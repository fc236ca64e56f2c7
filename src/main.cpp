#include <algorithm>
#include <exception>
#include <iostream>
#include <string_view>
#include <thread>
#include <vector>

#include "command_line.h"
#include "run_driver.h"

namespace {

unsigned worker_count(unsigned jobs) {
  if (jobs != 0) return jobs;
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

int main(int argc, char** argv) {
  const CommandLine command_line =
      parse_command_line(std::vector<std::string_view>(argv + 1, argv + argc));
  switch (command_line.action) {
    case CommandLine::Action::kHelp:
      std::cout << usage_text();
      return kExitSuccess;
    case CommandLine::Action::kVersion:
      std::cout << "planesplit " << PLANESPLIT_VERSION << '\n';
      return kExitSuccess;
    case CommandLine::Action::kUsageError:
      std::cerr << "planesplit: " << command_line.usage_error << " (try 'planesplit --help')\n";
      return kExitUsage;
    case CommandLine::Action::kRun:
      break;
  }
  try {
    return run_in_working_folder(std::cout, std::cerr, worker_count(command_line.jobs));
  } catch (const std::exception& error) {
    std::cerr << "planesplit: " << error.what() << '\n';
    return kExitFailure;
  }
}

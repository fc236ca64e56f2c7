#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/command.h"
#include "platform/file_system.h"
#include "platform/folder_listing.h"

namespace {

CommandResult run_in_interpreter(const std::string& command) {
  const int status = std::system(command.c_str());
  if (status == 0) return {};
  return CommandResult::failed("the command interpreter returned " + std::to_string(status) +
                               " for: " + command);
}

std::string_view skip_blanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}

// The FILE of a command of the form "dir >FILE", or nothing for any other command.
std::optional<std::string> listing_target(std::string_view command) {
  constexpr std::string_view kDir = "dir";
  if (command.substr(0, kDir.size()) != kDir) return std::nullopt;
  std::string_view rest = skip_blanks(command.substr(kDir.size()));
  if (rest.empty() || rest.front() != '>') return std::nullopt;
  rest = skip_blanks(rest.substr(1));
  const std::size_t end = rest.find_last_not_of(' ');
  if (end == std::string_view::npos) return std::nullopt;
  rest = rest.substr(0, end + 1);
  if (rest.find(' ') != std::string_view::npos) return std::nullopt;
  return std::string(rest);
}

}  // namespace

// No interpreter here has Windows' `dir`, so the folder-listing command is carried out
// in-process; any other command goes to the interpreter.
CommandResult run_command(const std::string& command) {
  if (const auto target = listing_target(command)) return write_folder_listing(*target);
  return run_in_interpreter(command);
}

CommandResult list_working_folder(const std::string& listing_command,
                                  const std::string& listing_file) {
  CommandResult result = run_command(listing_command);
  // The listing carried out in-process comes back as it was written; an interpreter's is read.
  if (!result.succeeded() || listing_target(listing_command)) return result;
  if (auto text = file_system::read_whole(listing_file)) {
    result.listing = std::move(*text);
  } else {
    result = CommandResult::failed(listing_file + ": " + std::strerror(errno));
  }
  return result;
}

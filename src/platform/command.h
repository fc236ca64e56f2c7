#pragma once

#include <string>
#include <utility>

// What the command interpreter reported: status 0 for success, and otherwise a reason.
struct CommandResult {
  int status = 0;
  std::string reason;
  // What the folder-listing command wrote, as UTF-8 text whose lines are the listing's entries
  // and summary; empty for other commands.
  std::string listing;

  [[nodiscard]] bool succeeded() const { return status == 0; }
  // A failure with `reason`.
  [[nodiscard]] static CommandResult failed(std::string reason) {
    return {1, std::move(reason), {}};
  }
};

// Hands `command` to the system's command interpreter and waits for it.
//
// On Windows every command goes to the interpreter, cmd.exe, asked to write what its own
// commands print as UTF-16, so that `dir` lists every name as it is. Elsewhere no interpreter has
// Windows' `dir`, so the folder-listing command "dir >FILE" (blanks around '>' allowed) is
// carried out in-process, writing the current folder's listing into FILE in the layout of
// Windows' `dir`; any other command goes to the interpreter.
[[nodiscard]] CommandResult run_command(const std::string& command);

// Carries out the folder-listing command `listing_command`, which writes the working folder's
// listing into `listing_file`, and returns that listing in `CommandResult::listing` as this run
// wrote it, whatever becomes of the file afterwards: another run in the same folder may rewrite
// it while this one goes on. On Windows the UTF-16 listing is converted, and dir's header,
// which shows the folder's path and the volume's label, is left out, so that neither can be
// taken for an image.
[[nodiscard]] CommandResult list_working_folder(const std::string& listing_command,
                                                const std::string& listing_file);

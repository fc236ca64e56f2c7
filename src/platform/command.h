#pragma once

#include <istream>
#include <memory>
#include <string>

// What the command interpreter reported: status 0 for success, and otherwise a reason.
struct CommandResult {
  int status = 0;
  std::string reason;

  [[nodiscard]] bool succeeded() const { return status == 0; }
};

// Hands `command` to the system's command interpreter and waits for it.
//
// On Windows every command goes to the interpreter, cmd.exe, asked to write what its own
// commands print as UTF-16, so that `dir` lists every name as it is. Elsewhere no interpreter has
// Windows' `dir`, so the folder-listing command "dir >FILE" (blanks around '>' allowed) is
// carried out in-process, writing the current folder's listing into FILE in the layout of
// Windows' `dir`; any other command goes to the interpreter.
[[nodiscard]] CommandResult run_command(const std::string& command);

// Opens the listing that the folder-listing command wrote into `listing_file`, for reading as
// UTF-8 text whose lines are the listing's entries and summary. On Windows the UTF-16 listing is
// converted, and dir's header, which shows the folder's path and the volume's label, is left
// out, so that neither can be taken for an image. The stream is failed when the file cannot be
// opened, with errno set.
[[nodiscard]] std::unique_ptr<std::istream> open_listing(const std::string& listing_file);

#pragma once

#include <string>

// What the command interpreter reported: status 0 for success, and otherwise a reason.
struct CommandResult {
  int status = 0;
  std::string reason;

  [[nodiscard]] bool succeeded() const { return status == 0; }
};

// Hands `command` to the system's command interpreter and waits for it.
//
// On Windows every command goes to the interpreter. Elsewhere no interpreter has Windows'
// `dir`, so the folder-listing command "dir >FILE" (blanks around '>' allowed) is carried out
// in-process, writing the current folder's listing into FILE in the layout of Windows' `dir`;
// any other command goes to the interpreter.
[[nodiscard]] CommandResult run_command(const std::string& command);

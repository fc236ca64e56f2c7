#pragma once

// Windows' command interpreter, cmd.exe, whose `dir` lists the folder on Windows.
#include <string>
#include <string_view>

#include "platform/failure.h"

// Hands `command` to the interpreter from the system folder and waits for it. The interpreter
// is asked to write what its own commands print as UTF-16, so that `dir` lists every name as it
// is; it runs no AutoRun command and sees no DIRCMD variable, either of which could change what
// `dir` lists or how. A failure carries what the interpreter said.
[[nodiscard]] Failure run_command(const std::string& command);

// Why the interpreter cannot work in the working folder, where it cannot: a network path
// (\\server\share\...), where it falls back to the Windows folder and would list that, or a
// path longer than it can start in, since it knows no long paths.
[[nodiscard]] Failure interpreter_cannot_work_here();

// What the interpreter's own commands wrote into a file (UTF-16, with or without a byte order
// mark), as UTF-8.
[[nodiscard]] std::string text_from_interpreter_file(std::string_view bytes);

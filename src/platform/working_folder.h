#pragma once

#include <string>

#include "platform/failure.h"

// The folders a run works in, named on the command line. Names are UTF-8.

// Why `path` (relative to the working folder) is no folder to work in: an error number (ENOENT,
// ENOTDIR, ...), or on Windows the reason a name or folder cannot be used there (a character no
// name can hold, a network path); nothing for a folder or a link to one. The first call takes
// the working folder as the one the process started in.
[[nodiscard]] Failure why_not_a_folder(const std::string& path);

// Makes `path` the working folder, a relative path taken from the folder the process started in,
// whichever folder it works in now. 0, or errno.
[[nodiscard]] int enter_folder(const std::string& path);

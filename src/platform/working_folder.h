#pragma once

#include <string>

// The folders a run works in, named on the command line. Names are UTF-8.

// Why `path` (relative to the working folder) is no folder to work in (ENOENT, ENOTDIR, ...), or
// 0 for a folder or a link to one. The first call takes the working folder as the one the process
// started in.
[[nodiscard]] int why_not_a_folder(const std::string& path);

// Makes `path` the working folder, a relative path taken from the folder the process started in,
// whichever folder it works in now. 0, or errno.
[[nodiscard]] int enter_folder(const std::string& path);

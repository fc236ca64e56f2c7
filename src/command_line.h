#pragma once

#include <string>
#include <string_view>
#include <vector>

// Keeps a mistyped count from starting thousands of threads.
inline constexpr unsigned kMostJobs = 256;

// What the user asked for on the command line.
struct CommandLine {
  enum class Action { kRun, kHelp, kVersion, kUsageError };
  Action action = Action::kRun;
  unsigned jobs = 1;        // Images split at once; 0 stands for one per usable processor.
  std::string usage_error;  // Set for kUsageError: one line saying what was wrong.
  bool keep_depth = false;  // TIFF planes keep the source's bits per sample.
  // The folders to work in, in the order given; none stands for the working folder.
  std::vector<std::string> folders;
};

// Options and folders may come in any order; "--" ends the options, so that a folder's name may
// begin with '-'.
[[nodiscard]] CommandLine parse_command_line(const std::vector<std::string_view>& arguments);

// The text printed for --help.
[[nodiscard]] std::string usage_text();

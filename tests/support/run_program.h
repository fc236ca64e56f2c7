#pragma once

#include <filesystem>
#include <string>
#include <vector>

// What one run of the built planesplit printed and the status it ended with.
struct ProgramRun {
  int status = -1;  // Exit status, or 128 + signal number when a signal ended it.
  std::string out;
  std::string err;
};

struct RunSettings {
  std::vector<std::string> arguments;
  // Drop root's privileges first (when there are any), so that permissions apply.
  bool unprivileged = false;
};

// Runs the built planesplit with `folder` as its working folder and waits for it.
[[nodiscard]] ProgramRun run_planesplit(const std::filesystem::path& folder,
                                        const RunSettings& settings = {});

// The user id that unprivileged runs take.
inline constexpr unsigned kUnprivilegedId = 65534;

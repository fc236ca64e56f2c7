#include "support/run_program.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "support/temp_folder.h"

namespace {

[[noreturn]] void exec_in(const std::filesystem::path& folder, const RunSettings& settings,
                          const std::filesystem::path& binary, const std::filesystem::path& out,
                          const std::filesystem::path& err) {
  const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (out_fd < 0 || err_fd < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0) _exit(125);
  if (settings.unprivileged && geteuid() == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(kUnprivilegedId) != 0 ||
        setuid(kUnprivilegedId) != 0) {
      _exit(125);
    }
  }
  if (chdir(folder.c_str()) != 0) _exit(125);
  std::vector<char*> argv{const_cast<char*>("planesplit")};
  for (const std::string& argument : settings.arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  execv(binary.c_str(), argv.data());
  _exit(126);
}

}  // namespace

ProgramRun run_planesplit(const std::filesystem::path& folder, const RunSettings& settings) {
  // Output is captured outside the folder, so that it never shows up in the folder's listing.
  const TempFolder capture;
  std::filesystem::path binary = PLANESPLIT_BINARY;
  if (settings.unprivileged) {
    // The build tree may lie where an unprivileged user cannot reach it.
    std::filesystem::copy_file(binary, capture / "planesplit");
    binary = capture / "planesplit";
  }
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) exec_in(folder, settings, binary, capture / "out", capture / "err");

  int wait_status = 0;
  if (waitpid(child, &wait_status, 0) != child) throw std::runtime_error("waitpid failed");
  ProgramRun run;
  run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  run.out = read_file(capture / "out");
  run.err = read_file(capture / "err");
  return run;
}

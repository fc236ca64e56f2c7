#include "support/run_program.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include "support/temp_folder.h"

namespace {

void limit_file_size(long bytes) {
  const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
  if (signal(SIGXFSZ, SIG_IGN) == SIG_ERR || setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
}

void drop_privileges() {
  if (geteuid() != 0) return;
  if (setgroups(0, nullptr) != 0 || setgid(kUnprivilegedId) != 0 || setuid(kUnprivilegedId) != 0) {
    _exit(125);
  }
}

[[noreturn]] void exec_in(const std::filesystem::path& folder, const RunSettings& settings,
                          const std::filesystem::path& binary, const std::filesystem::path& out,
                          const std::filesystem::path& err) {
  const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (out_fd < 0 || err_fd < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0) _exit(125);
  if (settings.unprivileged) drop_privileges();
  if (settings.file_size_limit) limit_file_size(*settings.file_size_limit);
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

  if (settings.kill_after) {
    std::this_thread::sleep_for(*settings.kill_after);
    kill(child, SIGKILL);
  }
  int wait_status = 0;
  rusage usage{};
  if (wait4(child, &wait_status, 0, &usage) != child) throw std::runtime_error("wait4 failed");
  ProgramRun run;
  run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  run.out = read_file(capture / "out");
  run.err = read_file(capture / "err");
  run.peak_kib = usage.ru_maxrss;
  return run;
}

#include "support/run_program.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "support/temp_folder.h"

namespace {

void set_limit(int resource, std::optional<long> value) {
  if (!value) return;
  const rlimit limit{static_cast<rlim_t>(*value), static_cast<rlim_t>(*value)};
  if (setrlimit(resource, &limit) != 0) _exit(125);
}

// Standard error as a pipe that no one reads any more.
int pipe_without_reader() {
  int ends[2];
  if (pipe(ends) != 0) _exit(125);
  close(ends[0]);
  return ends[1];
}

// Adds `library` to those preloaded into the run, so that settings that each preload one can
// be given together.
void preload(const char* library) {
  const char* preloaded = getenv("LD_PRELOAD");
  const std::string libraries = preloaded ? std::string(preloaded) + ":" + library : library;
  // The sanitizers' run-time library wants to be loaded first; the tests' libraries are harmless.
  const char* sanitizer_options = getenv("ASAN_OPTIONS");
  const std::string options =
      std::string(sanitizer_options ? sanitizer_options : "") + ":verify_asan_link_order=0";
  if (setenv("LD_PRELOAD", libraries.c_str(), 1) != 0 ||
      setenv("ASAN_OPTIONS", options.c_str(), 1) != 0) {
    _exit(125);
  }
}

void hold_flushes(int from_flush) {
  preload(PLANESPLIT_HOLD_FLUSHES);
  if (setenv("PLANESPLIT_HOLD_FROM_FLUSH", std::to_string(from_flush).c_str(), 1) != 0) _exit(125);
}

#ifdef PLANESPLIT_CUT_WHILE_READ
// Has the run change a file while it reads it, as `change` says.
void change_while_read(const FileChange& change) {
  preload(PLANESPLIT_CUT_WHILE_READ);
  if (setenv("PLANESPLIT_CHANGE_FILE", change.file.c_str(), 1) != 0 ||
      setenv("PLANESPLIT_CHANGE_TO", change.to.c_str(), 1) != 0 ||
      (change.past &&
       setenv("PLANESPLIT_CHANGE_PAST", std::to_string(*change.past).c_str(), 1) != 0)) {
    _exit(125);
  }
}
#endif

void set_standard_streams(const RunSettings& settings, int out_fd, int err_fd) {
  if (settings.error_reader_gone) err_fd = pipe_without_reader();
  if (dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0) _exit(125);
  for (const int fd : settings.closed_streams) close(fd);
}

// An empty /dev or /proc for this process alone: a mount namespace of its own, with an empty file
// system mounted over each folder to hide there.
void hide_system_folders(const RunSettings& settings) {
  if (!settings.without_null_device && !settings.without_proc) return;
  if (unshare(CLONE_NEWNS) != 0 ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      (settings.without_null_device && mount("none", "/dev", "tmpfs", 0, nullptr) != 0) ||
      (settings.without_proc && mount("none", "/proc", "tmpfs", 0, nullptr) != 0)) {
    _exit(125);
  }
}

void join_control_group(const std::string& folder) {
  const int procs = open((folder + "/cgroup.procs").c_str(), O_WRONLY);
  if (procs < 0 || write(procs, "0\n", 2) != 2) _exit(125);
  close(procs);
}

void drop_privileges(unsigned id) {
  if (geteuid() != 0) return;
  if (setgroups(0, nullptr) != 0 || setgid(id) != 0 || setuid(id) != 0) _exit(125);
}

// A user id that no other living process has: above every system user, by the test process's id.
unsigned user_of_its_own() { return 1000000 + static_cast<unsigned>(getppid()); }

[[noreturn]] void exec_in(const std::filesystem::path& folder, const RunSettings& settings,
                          const std::filesystem::path& binary, int out_fd,
                          const std::filesystem::path& err) {
  const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (settings.out_file) out_fd = open(settings.out_file->c_str(), O_WRONLY);
  if (err_fd < 0 || out_fd < 0) _exit(125);
  set_standard_streams(settings, out_fd, err_fd);
  // Whatever the test process holds open stays out of the run, whose descriptors are counted.
  close_range(3, ~0U, 0);
  for (int i = 0; i < settings.inherited_descriptors; ++i) {
    if (open("/dev/null", O_RDONLY) < 0) _exit(125);
  }
  hide_system_folders(settings);
  if (settings.control_group) join_control_group(*settings.control_group);
  if (settings.unprivileged) {
    drop_privileges(settings.thread_limit ? user_of_its_own() : kUnprivilegedId);
  }
  // SIGQUIT and SIGXCPU would leave a core file in the folder.
  set_limit(RLIMIT_CORE, 0);
  set_limit(RLIMIT_FSIZE, settings.file_size_limit);
  set_limit(RLIMIT_AS, settings.memory_limit);
  set_limit(RLIMIT_NOFILE, settings.descriptor_limit);
  if (settings.descriptor_soft_limit) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(125);
    limit.rlim_cur = static_cast<rlim_t>(*settings.descriptor_soft_limit);
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(125);
  }
  set_limit(RLIMIT_NPROC, settings.thread_limit);
  if (settings.hold_from_flush > 0) hold_flushes(settings.hold_from_flush);
#ifdef PLANESPLIT_STARVE_FLUSHES
  if (settings.starve_flushing_thread) preload(PLANESPLIT_STARVE_FLUSHES);
#endif
#ifdef PLANESPLIT_REFUSE_GREEN_NAMES
  if (settings.refuse_green_names) preload(PLANESPLIT_REFUSE_GREEN_NAMES);
#endif
#ifdef PLANESPLIT_CUT_WHILE_READ
  if (settings.change) change_while_read(*settings.change);
#endif
  for (const auto& [name, value] : settings.environment) {
    if (setenv(name.c_str(), value.c_str(), 1) != 0) _exit(125);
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

// Everything the run prints on `out_fd` until it closes it, or until the reader is to go away;
// sends the interruption, if any, as soon as enough lines have come, and then stops reading.
std::string read_output(int out_fd, pid_t child, const RunSettings& settings) {
  const std::optional<Interruption>& interrupt = settings.interrupt;
  std::string out;
  int lines = 0;
  bool acted = !settings.meanwhile.act;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(out_fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) lines += buffer[i] == '\n';
    out.append(buffer, static_cast<std::size_t>(n));
    if (!acted && lines >= settings.meanwhile.after_lines) {
      settings.meanwhile.act(child);
      acted = true;
    }
    if (interrupt && lines >= interrupt->after_lines) {
      kill(child, interrupt->signal);
      break;
    }
    if (settings.stop_reading_after_lines && lines >= *settings.stop_reading_after_lines) break;
  }
  return out;
}

// A pseudo-terminal that passes every byte as it is, as a terminal's own program sees it; its
// other end, from which what the run writes is read, goes into `reader`.
int raw_terminal(int& reader) {
  reader = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (reader < 0 || grantpt(reader) != 0 || unlockpt(reader) != 0) {
    throw std::runtime_error("cannot open a pseudo-terminal");
  }
  const int terminal = open(ptsname(reader), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios settings{};
  if (terminal < 0 || tcgetattr(terminal, &settings) != 0) {
    throw std::runtime_error("cannot open the pseudo-terminal's other end");
  }
  cfmakeraw(&settings);
  if (tcsetattr(terminal, TCSANOW, &settings) != 0) {
    throw std::runtime_error("cannot make the pseudo-terminal raw");
  }
  return terminal;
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
  int out_pipe[2];
  if (settings.out_on_a_terminal) {
    // Once the run has ended, the reader gets all it wrote, and then EIO, as from a pipe's end.
    out_pipe[1] = raw_terminal(out_pipe[0]);
  } else if (pipe2(out_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  // A reader that stops reading leaves a pipe of one page: the run cannot write much ahead of it.
  if ((settings.stop_reading_after_lines || settings.interrupt) &&
      fcntl(out_pipe[0], F_SETPIPE_SZ, 4096) < 0) {
    throw std::runtime_error("cannot shrink the pipe");
  }
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) exec_in(folder, settings, binary, out_pipe[1], capture / "err");

  close(out_pipe[1]);
  ProgramRun run;
  run.out = read_output(out_pipe[0], child, settings);
  // A reader that goes away closes its end at once; an interrupted run keeps its pipe until it
  // has ended, so that it ends by the signal sent and not by a closed pipe.
  if (!settings.interrupt) close(out_pipe[0]);
  int wait_status = 0;
  if (waitpid(child, &wait_status, 0) != child) throw std::runtime_error("waitpid failed");
  if (settings.interrupt) close(out_pipe[0]);
  run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  run.err = read_file(capture / "err");
  return run;
}

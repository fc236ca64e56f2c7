#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// What one run of the built planesplit printed and the status it ended with.
struct ProgramRun {
  int status = -1;  // Exit status, or 128 + signal number when a signal ended it.
  std::string out;
  std::string err;
};

// A signal sent to the run once it has printed a number of announcement lines. Counting lines
// rather than time makes the moment the same on a loaded machine as on an idle one.
struct Interruption {
  int signal;
  int after_lines;
};

// Something done while the run goes on, once it has printed a number of announcement lines, as
// another process acting in the same folder would; nothing when `act` is empty. It is given the
// run's process id.
struct Meanwhile {
  int after_lines = 0;
  std::function<void(int pid)> act;
};

// A file of the run's folder changed once while the run reads it (see kRunsCanChangeFiles).
struct FileChange {
  std::string file;
  // At the run's first read of the file at or past this offset; where none is given, when the
  // image library first opens it.
  std::optional<std::uint64_t> past;
  // A size to cut it to, or "fifo": moved aside, and a FIFO put in its place.
  std::string to;
};

struct RunSettings {
  std::vector<std::string> arguments;
  // Drop root's privileges first (when there are any), so that permissions apply.
  bool unprivileged = false;
  // Largest file the run may write, as `ulimit -f` sets it.
  std::optional<long> file_size_limit;
  // Largest address space the run may take, as `ulimit -v` sets it.
  std::optional<long> memory_limit;
  // Most descriptors the run may have open, as `ulimit -n` sets it.
  std::optional<long> descriptor_limit;
  // The soft limit alone, as `ulimit -S -n` sets it, the hard one left as it is.
  std::optional<long> descriptor_soft_limit;
  // Descriptors the run starts with open beside the standard streams, as a careless parent
  // leaves them.
  int inherited_descriptors = 0;
  // Most processes and threads the (unprivileged) user may have, as `ulimit -u` sets it. The run
  // then takes a user of its own, whose processes no other run has, so that the limit counts its
  // threads alone.
  std::optional<long> thread_limit;
  // Hold the run for good at its flush of a file with this number and every later one (1 is the
  // listing's, 2 the first plane's), after printing "holding a flush" on standard output; 0
  // holds none (POSIX only).
  int hold_from_flush = 0;
  // Every allocation fails on a thread other than the main one once it has flushed a file (see
  // kRunsCanBeStarved).
  bool starve_flushing_thread = false;
  // Every link or rename to a name beginning with "G_" fails with ENOSPC (see
  // kRunsCanRefuseNames).
  bool refuse_green_names = false;
  // The standard streams (0, 1, 2) the run starts with closed, as some daemons start programs.
  std::vector<int> closed_streams;
  // Start the run where the null device cannot be opened, as in a bare chroot (POSIX, as root).
  bool without_null_device = false;
  // Start the run where /proc is empty, as in a bare chroot (POSIX, as root; see kRunsCanLackProc).
  bool without_proc = false;
  // Standard error is a pipe whose reader has already gone.
  bool error_reader_gone = false;
  Meanwhile meanwhile;
  // A file or device to take standard output instead of the capture, such as "/dev/full".
  std::optional<std::string> out_file;
  // Standard output is a terminal (a pseudo-terminal that passes bytes as they are) instead of a
  // pipe; what reaches it is captured all the same (POSIX only).
  bool out_on_a_terminal = false;
  // Sent when the run has printed that many lines, if it gets that far. Standard output is then
  // no longer read, so that a run with more to announce than a pipe holds cannot end by itself
  // before the signal comes.
  std::optional<Interruption> interrupt;
  // Standard output's reader goes away after that many lines, as `head -n` does, leaving a
  // pipe that holds one page.
  std::optional<int> stop_reading_after_lines;
  std::optional<FileChange> change;
  // The folder of a control group the run starts in (POSIX, as root).
  std::optional<std::string> control_group;
  // Variables set in the run's environment (POSIX only).
  std::vector<std::pair<std::string, std::string>> environment;
};

// The lines of a run's output in sorted order, without their line ends (on Windows, the
// console's carriage return too): for output whose order is not fixed.
[[nodiscard]] inline std::vector<std::string> sorted_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Settings that only pass `arguments`.
[[nodiscard]] inline RunSettings with_arguments(std::vector<std::string> arguments) {
  RunSettings settings;
  settings.arguments = std::move(arguments);
  return settings;
}

// Settings that run the program as an unprivileged user, so that permissions apply.
[[nodiscard]] inline RunSettings unprivileged() {
  RunSettings settings;
  settings.unprivileged = true;
  return settings;
}

// Runs the built planesplit with `folder` as its working folder and waits for it. Only the
// descriptors the settings give it are open in the run.
[[nodiscard]] ProgramRun run_planesplit(const std::filesystem::path& folder,
                                        const RunSettings& settings = {});

// Whether `hold_from_flush` can hold the built program: a static one takes no preloaded library.
#ifdef PLANESPLIT_STATIC_PROGRAM
inline constexpr bool kRunsCanBeHeld = false;
#else
inline constexpr bool kRunsCanBeHeld = true;
#endif

// Whether `starve_flushing_thread` can be given to the built program: it preloads a library,
// which a static program cannot take, replacing malloc, which the sanitizers replace too.
#if defined(PLANESPLIT_STARVE_FLUSHES) && !defined(PLANESPLIT_STATIC_PROGRAM)
inline constexpr bool kRunsCanBeStarved = true;
#else
inline constexpr bool kRunsCanBeStarved = false;
#endif

// Whether `refuse_green_names` can be given to the built program: it preloads a library, which a
// static program cannot take.
#if defined(PLANESPLIT_REFUSE_GREEN_NAMES) && !defined(PLANESPLIT_STATIC_PROGRAM)
inline constexpr bool kRunsCanRefuseNames = true;
#else
inline constexpr bool kRunsCanRefuseNames = false;
#endif

// Whether `change` can be given to the built program: it preloads a library, which a static
// program cannot take.
#if defined(PLANESPLIT_CUT_WHILE_READ) && !defined(PLANESPLIT_STATIC_PROGRAM)
inline constexpr bool kRunsCanChangeFiles = true;
#else
inline constexpr bool kRunsCanChangeFiles = false;
#endif

// Whether `without_proc` can start the built program: the sanitizers' run-time library needs
// /proc.
#ifdef PLANESPLIT_SANITIZED
inline constexpr bool kRunsCanLackProc = false;
#else
inline constexpr bool kRunsCanLackProc = true;
#endif

// The descriptors the sanitizers' run-time library may open for a moment beside the run's own (a
// pipe, to learn whether memory can be read), which a test of the run's own count leaves it.
#ifdef PLANESPLIT_SANITIZED
inline constexpr long kRuntimeDescriptors = 2;
#else
inline constexpr long kRuntimeDescriptors = 0;
#endif

// The user id that unprivileged runs take.
inline constexpr unsigned kUnprivilegedId = 65534;

#include <windows.h>

#include <stdexcept>

#include "support/run_program.h"
#include "support/temp_folder.h"

namespace {

HANDLE inheritable_file(const std::filesystem::path& file) {
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create " + file.string());
  return handle;
}

// `argument` quoted by the rules CommandLineToArgvW reads it back by: a quote is escaped, and so
// is each backslash of a run that a quote follows.
std::wstring quoted(const std::wstring& argument) {
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    quoted += c;
    backslashes = 0;
  }
  return quoted.append(2 * backslashes, L'\\') + L"\"";
}

// A job object whose processes may each commit at most `limit` bytes, as a service host or a
// scheduler sets one.
HANDLE job_with_memory_limit(long limit) {
  const HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) throw std::runtime_error("cannot make a job object");
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_PROCESS_MEMORY;
  limits.ProcessMemoryLimit = static_cast<SIZE_T>(limit);
  if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    CloseHandle(job);
    throw std::runtime_error("cannot limit a job object's memory");
  }
  return job;
}

}  // namespace

// Only the arguments and the memory limit (a job object's) apply here: the other settings are
// for the POSIX fault tests.
ProgramRun run_planesplit(const std::filesystem::path& folder, const RunSettings& settings) {
  // Output is captured outside the folder, so that it never shows up in the folder's listing.
  const TempFolder capture;
  const std::filesystem::path binary = PLANESPLIT_BINARY;
  std::wstring command_line = quoted(binary.wstring());
  for (const std::string& argument : settings.arguments) {
    command_line += L" " + quoted(std::filesystem::u8path(argument).wstring());
  }
  const HANDLE out = inheritable_file(capture / "out");
  const HANDLE err = inheritable_file(capture / "err");
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  const HANDLE job =
      settings.memory_limit ? job_with_memory_limit(*settings.memory_limit) : nullptr;
  const BOOL started = CreateProcessW(binary.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                      job != nullptr ? CREATE_SUSPENDED : 0, nullptr,
                                      folder.c_str(), &startup, &process);
  CloseHandle(out);
  CloseHandle(err);
  if (!started) throw std::runtime_error("cannot start " + binary.string());
  if (job != nullptr) {
    const bool assigned = AssignProcessToJobObject(job, process.hProcess);
    ResumeThread(process.hThread);
    CloseHandle(job);
    if (!assigned) throw std::runtime_error("cannot put the run in a job object");
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  ProgramRun run;
  run.status = static_cast<int>(status);
  run.out = read_file(capture / "out");
  run.err = read_file(capture / "err");
  return run;
}

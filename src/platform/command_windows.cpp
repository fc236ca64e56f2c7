#include <sstream>

#include "platform/command.h"
#include "platform/folder.h"
#include "platform/windows_support.h"

namespace {

// The interpreter from the system folder, never a cmd.exe that lies in the working folder.
std::wstring interpreter_path() {
  wchar_t folder[MAX_PATH];
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  return std::wstring(folder, length) + L"\\cmd.exe";
}

// Text the interpreter wrote: UTF-16 where /u applied, the ANSI code page otherwise.
std::string interpreter_text(const std::string& bytes) {
  if (bytes.size() % 2 == 0 && bytes.find('\0') != std::string::npos) {
    return utf8(
        std::wstring_view(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2));
  }
  const int length =
      MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring text(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), length);
  return utf8(text);
}

// The non-empty lines of `text` joined into one.
std::string one_line(const std::string& text) {
  std::istringstream lines(text);
  std::string joined;
  for (std::string line; std::getline(lines, line);) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty()) continue;
    if (!joined.empty()) joined += "; ";
    joined += line;
  }
  return joined;
}

std::string read_all(HANDLE pipe) {
  std::string bytes;
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) bytes.append(buffer, n);
  return bytes;
}

// The environment the interpreter runs in: this process's own, without DIRCMD, whose switches
// (/B, /W and the like) would change the layout of dir's listing. A block of "NAME=value"
// strings, each ending in a NUL, with one more NUL at its end.
std::wstring environment_without_dircmd() {
  constexpr std::wstring_view kDircmd = L"DIRCMD=";
  std::wstring block;
  wchar_t* const strings = GetEnvironmentStringsW();
  for (const wchar_t* entry = strings; entry != nullptr && *entry != L'\0';) {
    const std::wstring_view variable(entry);
    const bool is_dircmd =
        variable.size() >= kDircmd.size() &&
        CompareStringOrdinal(variable.data(), static_cast<int>(kDircmd.size()), kDircmd.data(),
                             static_cast<int>(kDircmd.size()), TRUE) == CSTR_EQUAL;
    if (!is_dircmd) block.append(variable).push_back(L'\0');
    entry += variable.size() + 1;
  }
  if (strings != nullptr) FreeEnvironmentStringsW(strings);
  block.push_back(L'\0');
  return block;
}

}  // namespace

Failure run_command(const std::string& command) {
  const std::wstring interpreter = interpreter_path();
  // /u: the interpreter's own commands write UTF-16, so that dir lists names outside the
  // console's code page as they are.
  // /d: no AutoRun command from the registry (a conda hook, a "cd /d ...") runs first, where it
  // could change the folder listed or print into the listing.
  std::wstring command_line = L"\"" + interpreter + L"\" /d /u /c " + wide(command);
  std::wstring environment = environment_without_dircmd();

  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherited, 0)) {
    return Failure::because(errno_from_windows(GetLastError()))
        .of({}, "cannot start the command interpreter");
  }
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  // What the interpreter says besides the redirected listing is kept as the reason of a failure.
  startup.hStdOutput = write_end;
  startup.hStdError = write_end;
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(interpreter.c_str(), command_line.data(), nullptr, nullptr,
                                      TRUE, CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT,
                                      environment.data(), nullptr, &startup, &process);
  const DWORD start_error = GetLastError();
  CloseHandle(write_end);
  if (!started) {
    CloseHandle(read_end);
    return Failure::because(errno_from_windows(start_error))
        .of({}, "cannot start the command interpreter");
  }
  const std::string said = one_line(interpreter_text(read_all(read_end)));
  CloseHandle(read_end);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 1;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (status == 0) return {};
  // The command itself is not told: it names a temporary of the run's own.
  std::string reason = "the command interpreter returned " + std::to_string(status);
  if (!said.empty()) reason += ": " + said;
  return Failure::because(reason);
}

Failure interpreter_cannot_work_here() {
  if (auto reason = interpreter_cannot_work_in(wide(working_folder_path())))
    return Failure::because(*reason);
  return {};
}

std::string text_from_interpreter_file(std::string_view bytes) {
  if (bytes.substr(0, 2) == "\xff\xfe") bytes.remove_prefix(2);
  return utf8(std::wstring_view(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2));
}

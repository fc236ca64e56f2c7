#include <fcntl.h>
#include <io.h>
#include <windows.h>

// After windows.h, which it needs.
#include <shellapi.h>
#include <tlhelp32.h>

#include <algorithm>

#include "platform/key_wait.h"
#include "platform/process.h"
#include "platform/windows_support.h"

std::vector<std::string> program_arguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  // Without memory for the wide arguments, the C library's narrow ones are all there is.
  if (arguments == nullptr) return {argv + std::min(argc, 1), argv + argc};
  std::vector<std::string> utf8_arguments;
  for (int i = 1; i < count; ++i) utf8_arguments.push_back(utf8(arguments[i]));
  LocalFree(arguments);
  return utf8_arguments;
}

bool prepare_process() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (_get_osfhandle(fd) != -1 && _get_osfhandle(fd) != -2) continue;
    const int null_device = _open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
    if (null_device < 0) return false;
    if (null_device != fd) {
      const bool held = _dup2(null_device, fd) == 0;
      _close(null_device);
      if (!held) return false;
    }
  }
  return true;
}

// Windows sets no limit a program could meet: a process's handles run to millions.
std::size_t descriptors_free(std::size_t enough) { return enough; }

unsigned usable_processors(unsigned most) {
  DWORD_PTR process_mask = 0, system_mask = 0;
  unsigned count = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask)) {
    for (; process_mask != 0; process_mask &= process_mask - 1) ++count;
  }
  // A process spread over several processor groups has no one mask; it may use them all.
  if (count == 0) count = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  return std::clamp(count, 1u, most);
}

namespace {

// The file name of the program that started this one, or empty where it cannot be told.
std::string parent_image_name() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return {};
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  DWORD parent = 0;
  bool parent_found = false;
  const DWORD self = GetCurrentProcessId();
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == self) parent = entry.th32ParentProcessID;
  }
  std::wstring name;
  for (BOOL more = Process32FirstW(snapshot, &entry); more && !parent_found;
       more = Process32NextW(snapshot, &entry)) {
    parent_found = parent != 0 && entry.th32ProcessID == parent;
    if (parent_found) name = entry.szExeFile;
  }
  CloseHandle(snapshot);
  return utf8(name);
}

}  // namespace

bool standard_output_is_a_terminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

bool console_closes_with_the_run() {
  ConsoleStart start;
  DWORD mode = 0;
  start.input_is_console = GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
  DWORD processes[2];
  start.console_processes = GetConsoleProcessList(processes, 2);
  const HWND window = GetConsoleWindow();
  start.window_visible = window != nullptr && IsWindowVisible(window);
  // Looked for only when all else would have the run wait: finding it lists every process.
  if (start.window_visible && start.console_processes == 1 && start.input_is_console) {
    start.parent_image = parent_image_name();
  }
  return waits_for_a_key(start);
}

void wait_for_a_key_press() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  FlushConsoleInputBuffer(input);
  INPUT_RECORD record{};
  DWORD read = 0;
  while (ReadConsoleInputW(input, &record, 1, &read) && read == 1) {
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) return;
  }
}

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>

#include "platform/process.h"

bool prepare_process() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (_get_osfhandle(fd) != -1 && _get_osfhandle(fd) != -2) continue;
    const int null_device = _open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
    if (null_device < 0) return false;
    if (null_device != fd) {
      _dup2(null_device, fd);
      _close(null_device);
    }
  }
  return true;
}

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

bool console_closes_with_the_run() {
  DWORD mode = 0;
  if (!GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode)) return false;
  DWORD processes[2];
  return GetConsoleProcessList(processes, 2) == 1;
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

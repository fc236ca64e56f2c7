#include "platform/key_wait.h"

#include <algorithm>
#include <string_view>

namespace {

// Windows compares file names without regard to case.
bool same_file_name(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

bool waits_for_a_key(const ConsoleStart& start) {
  return same_file_name(start.parent_image, "explorer.exe") && start.window_visible &&
         start.console_processes == 1 && start.input_is_console;
}

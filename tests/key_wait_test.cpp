// When a run waits for a key before its console window closes: only where someone double-clicked
// it in Explorer and can see the window, never where nobody may be there to press one.
#include <gtest/gtest.h>

#include "platform/key_wait.h"

namespace {

TEST(WaitsForAKey, OnlyWhenExplorerMadeAVisibleConsoleForTheRunAlone) {
  struct Case {
    const char* label;
    ConsoleStart start;
    bool waits;
  };
  const Case cases[] = {
      {"double click in Explorer", {"explorer.exe", true, 1, true}, true},
      {"Explorer, name in other case", {"EXPLORER.EXE", true, 1, true}, true},
      {"scheduled task, hidden console", {"svchost.exe", false, 1, true}, false},
      {"scheduled task shown to the user", {"taskeng.exe", true, 1, true}, false},
      {"launcher opening a new console", {"launcher.exe", true, 1, true}, false},
      {"shortcut called by a script", {"cmd.exe", true, 1, true}, false},
      {"Explorer, console hidden", {"explorer.exe", false, 1, true}, false},
      {"Explorer, console shared with another", {"explorer.exe", true, 2, true}, false},
      {"Explorer, input redirected", {"explorer.exe", true, 1, false}, false},
      {"parent not known", {"", true, 1, true}, false},
      {"a name that only ends like Explorer's", {"myexplorer.exe", true, 1, true}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(waits_for_a_key(c.start), c.waits) << c.label;
}

}  // namespace

#pragma once

#include <string>

// How the run was started, as far as its console window is concerned.
struct ConsoleStart {
  std::string parent_image;        // File name of the program that started it, "explorer.exe".
  bool window_visible = false;     // Its console window is shown on the screen.
  unsigned console_processes = 0;  // Processes attached to that console, this one among them.
  bool input_is_console = false;   // Standard input is that console's keyboard.
};

// Whether the run waits for a key before it ends: only when a double click in Explorer made a
// console window for it alone, which would otherwise close before anyone could read it. Never
// where nobody may be there to press one: a scheduled task (its console hidden, or started by
// the Task Scheduler), a launcher or a script that opens a console of its own, a command
// prompt, or standard input that is not the console.
[[nodiscard]] bool waits_for_a_key(const ConsoleStart& start);

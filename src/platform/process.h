#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Makes the process safe however it was started. Standard input, output and error that were
// closed are opened on the null device (or, without one, on something else that nothing can be
// written to), so that no file the run opens later can take their place and receive what is
// meant for them; false when that could not be done, and the run must not go on. A write past
// the file-size limit fails with an error like any other, rather than ending the process, and
// the soft limit on open descriptors is raised to the hard one. Call before anything else opens
// a file.
[[nodiscard]] bool prepare_process();

// The command line's arguments after the program's name, in UTF-8: on Windows as the command
// line's own UTF-16 gives them, whatever the code page.
[[nodiscard]] std::vector<std::string> program_arguments(int argc, char** argv);

// How many threads the run can keep busy at once: the processors this process may run on
// (and, where its control groups set a CPU quota, no more than that), at least 1 and at most
// `most`.
[[nodiscard]] unsigned usable_processors(unsigned most);

// How many more files the process may open at once: the descriptors below its limit
// (`ulimit -n`) that are not open, counted no further than `enough`, which is all there are where
// the system sets no such limit. Costs a call for each descriptor looked at.
[[nodiscard]] std::size_t descriptors_free(std::size_t enough);

// Whether standard output is a terminal (on Windows, a console), where a name could move the
// cursor or start a control sequence, rather than a pipe or a file that a script reads.
[[nodiscard]] bool standard_output_is_a_terminal();

// Whether the console window closes when this process ends, unread, so that the run should wait
// for a key (see waits_for_a_key): Explorer started planesplit.exe, its console window is shown
// and was made for it alone, and its keyboard is standard input. Never on a system without such
// windows.
[[nodiscard]] bool console_closes_with_the_run();

// Waits until a key is pressed on the console.
void wait_for_a_key_press();

#pragma once

// Makes the process safe however it was started. Standard input, output and error that were
// closed are opened on the null device, so that no file the run opens later can take their
// place and receive what is meant for them. A write past the file-size limit fails with an
// error like any other, rather than ending the process. Call before anything else opens a file.
void prepare_process();

// How many threads the run can keep busy at once: the processors this process may run on
// (and, where the system says so simply, its share of them), at least 1 and at most `most`.
[[nodiscard]] unsigned usable_processors(unsigned most);

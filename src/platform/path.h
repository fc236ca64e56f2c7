#pragma once

#include <string>
#include <string_view>

// Whether `name` holds a character that separates parts of a path on this system ('/', and
// also '\' and ':' on Windows). A name without one can only mean an entry of the working folder.
[[nodiscard]] bool holds_path_separator(std::string_view name);

// `name` as a message line shows it: each control character, a line break among them, as '?',
// so that the line stays one line.
[[nodiscard]] std::string shown_in_a_line(std::string_view name);

// `folder` as messages show it before the name of a file in it (see shown_in_a_line): followed by
// this system's separator ('\' on Windows, '/' elsewhere), unless it ends in one already (or, on
// Windows, names a drive's working folder, "D:").
[[nodiscard]] std::string shown_as_folder(std::string_view folder);

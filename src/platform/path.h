#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

// Whether `name` holds a character that separates parts of a path on this system ('/', and
// also '\' and ':' on Windows). A name without one can only mean an entry of the working folder.
[[nodiscard]] bool holds_path_separator(std::string_view name);

// How names are shown in a line of output.
enum class Shown {
  // As a terminal may show them: each control character (C0, DEL and C1, a line break among
  // them) and each byte that is not part of a UTF-8 character as '?', as ls shows names on a
  // terminal, so that no name can move the cursor, ring the bell or start a control sequence.
  kSafely,
  // Byte for byte, as scripts reading a pipe or a file want them, but for a line break ('\n' or
  // '\r'), which is '?' here too, so that a line stays one line.
  kAsListed,
};

// Writes `text` on `out` as `how` shows it, without taking memory.
void put_shown(std::ostream& out, std::string_view text, Shown how);

// `text` as `how` shows it.
[[nodiscard]] std::string shown_in_a_line(std::string_view text, Shown how = Shown::kSafely);

// `folder` as lines show it before the name of a file in it, still to be shown: followed by this
// system's separator ('\' on Windows, '/' elsewhere), unless it ends in one already (or, on
// Windows, names a drive's working folder, "D:").
[[nodiscard]] std::string as_folder(std::string_view folder);

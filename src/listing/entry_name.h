#pragma once

#include <optional>
#include <string_view>

// The whole name of the folder entry that a line of dir's listing shows, blanks included (those
// it begins or ends with too): the text after its date, its time (with AM or PM where the
// listing has them) and its size or <DIR> column, as in
//
//   12/14/2026  10:00 PM         1,234,567 my photo.jpg   ->  my photo.jpg
//
// Nothing when the line does not have that shape, as dir's summary lines do not.
[[nodiscard]] std::optional<std::string_view> listed_entry_name(std::string_view line);

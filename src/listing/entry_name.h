#pragma once

#include <string>
#include <string_view>
#include <vector>

// The whole name of the folder entry that each line of a listing made by Windows' dir shows,
// blanks included (those it begins or ends with too), in the order of the lines; empty for a
// line that shows none, as dir's summary lines. `names` are the folder's entries in the order
// the system gives them, which is the order dir lists them in. A line's entry is one of
// `names` that ends the line right after a blank, as in
//
//   12/14/2026  10:00 PM         1,234,567 my photo.jpg   ->  my photo.jpg
//
// The names tell it, not dir's columns, whose dates, times and padding differ with the regional
// format and the system. Where several names end a line (" a b.jpg" beside "a b.jpg", or "0 c
// d.jpg" beside "c d.jpg" in the line of a file of 0 bytes), the one the folder gives next in
// its order is the line's.
[[nodiscard]] std::vector<std::string> entries_of_lines(std::string_view listing,
                                                        const std::vector<std::string>& names);

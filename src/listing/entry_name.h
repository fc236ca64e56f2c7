#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

// The names of the entries of the folder a listing shows, as the run read them itself.
using EntryNames = std::set<std::string, std::less<>>;

// The whole name of the folder entry that a listing line shows, blanks included (those it begins
// or ends with too): the longest of `entries` that ends the line right after a blank, as in
//
//   12/14/2026  10:00 PM         1,234,567 my photo.jpg   ->  my photo.jpg
//
// The names tell it, not dir's columns, whose dates, times and padding differ with the regional
// format and the system. Nothing for a line that ends in no entry's name, as dir's summary lines
// do.
[[nodiscard]] std::optional<std::string_view> listed_entry_name(std::string_view line,
                                                                const EntryNames& entries);

#pragma once

#include <istream>
#include <string>

// Reads the next listing line into `line`, without its line feed and without a carriage
// return standing just before that line feed, so that CR LF listings read like LF ones.
// Lines have no length limit. Only the characters before a NUL are kept: a NUL ends what
// the line can name. Returns false, leaving `line` empty, when the listing has no further line.
[[nodiscard]] bool read_listing_line(std::istream& listing, std::string& line);

#include "listing/line_reader.h"

bool read_listing_line(std::istream& listing, std::string& line) {
  line.clear();
  if (!std::getline(listing, line)) return false;
  const bool ended_by_line_feed = !listing.eof();
  if (ended_by_line_feed && !line.empty() && line.back() == '\r') line.pop_back();
  const std::size_t nul = line.find('\0');
  if (nul != std::string::npos) line.resize(nul);
  return true;
}

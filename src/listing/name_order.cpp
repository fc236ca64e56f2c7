#include "listing/name_order.h"

#include <algorithm>

namespace {

bool is_dot_entry(std::string_view name) { return name == "." || name == ".."; }

// A byte as the number it is: `char` is signed on some processors and unsigned on others.
unsigned char folded(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return (byte >= 'A' && byte <= 'Z') ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

bool folded_before(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return folded(x) < folded(y); });
}

}  // namespace

bool listed_before(std::string_view a, std::string_view b) {
  const bool a_dot = is_dot_entry(a);
  if (a_dot != is_dot_entry(b)) return a_dot;
  if (folded_before(a, b)) return true;
  if (folded_before(b, a)) return false;
  // Compared as unsigned bytes: that is how char_traits<char> compares.
  return a < b;
}

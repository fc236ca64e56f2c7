#include "listing/entry_name.h"

#include <algorithm>

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Takes the next field off the front of `rest`: blanks before it, then everything up to the
// next blank.
std::string_view next_field(std::string_view& rest) {
  const std::size_t start = std::min(rest.find_first_not_of(' '), rest.size());
  const std::size_t end = std::min(rest.find(' ', start), rest.size());
  const std::string_view field = rest.substr(start, end - start);
  rest.remove_prefix(end);
  return field;
}

bool is_date(std::string_view field) {
  return !field.empty() && is_digit(field.front()) &&
         field.find_first_of("/.-") != std::string_view::npos;
}

bool is_time(std::string_view field) {
  return !field.empty() && is_digit(field.front()) && field.find(':') != std::string_view::npos;
}

bool is_day_half(std::string_view field) {
  return !field.empty() && std::all_of(field.begin(), field.end(), is_letter);
}

// A size with its group separators, or a kind in angle brackets such as <DIR>.
bool is_size_column(std::string_view field) {
  if (field.size() >= 2 && field.front() == '<' && field.back() == '>') return true;
  return !field.empty() && std::all_of(field.begin(), field.end(), [](char c) {
    return is_digit(c) || c == ',' || c == '.' || c == '\'';
  });
}

// dir puts one blank between a size and the name, and pads a kind such as <DIR> out to a column
// 15 characters on from its '<'. Blanks past those belong to the name itself.
std::size_t blanks_before_name(std::string_view size_or_kind) {
  constexpr std::size_t kKindWidth = 15;
  if (size_or_kind.front() != '<' || size_or_kind.size() >= kKindWidth) return 1;
  return kKindWidth - size_or_kind.size();
}

}  // namespace

std::optional<std::string_view> listed_entry_name(std::string_view line) {
  std::string_view rest = line;
  if (!is_date(next_field(rest)) || !is_time(next_field(rest))) return std::nullopt;
  std::string_view size = next_field(rest);
  if (is_day_half(size)) size = next_field(rest);
  if (!is_size_column(size) || rest.find_first_not_of(' ') == std::string_view::npos) {
    return std::nullopt;
  }
  const std::size_t padding = blanks_before_name(size);
  const bool padded_as_dir_pads =
      rest.size() > padding &&
      rest.substr(0, padding).find_first_not_of(' ') == std::string_view::npos;
  // A line with less padding than dir gives has no blank of the name's own to keep.
  return rest.substr(padded_as_dir_pads ? padding : rest.find_first_not_of(' '));
}

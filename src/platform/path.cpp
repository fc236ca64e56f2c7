#include "platform/path.h"

#include <algorithm>
#include <ostream>

bool holds_path_separator(std::string_view name) {
#ifdef _WIN32
  // A drive ("C:x.jpg") or a stream ("x.jpg:s") reaches outside the folder's files too.
  return name.find_first_of("/\\:") != std::string_view::npos;
#else
  return name.find('/') != std::string_view::npos;
#endif
}

namespace {

// The length of the UTF-8 character `text` begins with, or 0 where it begins with no such
// character: a stray continuation byte, a sequence cut short, an overlong form, a surrogate or a
// value past U+10FFFF. Its value goes into `code_point`.
std::size_t utf8_character(std::string_view text, char32_t& code_point) {
  const auto byte = [&text](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  char32_t least = 0;
  if (lead < 0x80) {
    code_point = lead;
    return 1;
  } else if ((lead & 0xe0) == 0xc0) {
    length = 2, least = 0x80, code_point = lead & 0x1fU;
  } else if ((lead & 0xf0) == 0xe0) {
    length = 3, least = 0x800, code_point = lead & 0x0fU;
  } else if ((lead & 0xf8) == 0xf0) {
    length = 4, least = 0x10000, code_point = lead & 0x07U;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t at = 1; at < length; ++at) {
    if ((byte(at) & 0xc0) != 0x80) return 0;
    code_point = (code_point << 6) | (byte(at) & 0x3fU);
  }
  const bool surrogate = code_point >= 0xd800 && code_point <= 0xdfff;
  if (code_point < least || surrogate || code_point > 0x10ffff) return 0;
  return length;
}

bool is_control(char32_t code_point) {
  return code_point < 0x20 || (code_point >= 0x7f && code_point <= 0x9f);
}

bool is_line_break(char c) { return c == '\n' || c == '\r'; }

// Calls `put` with each piece of `text` as `how` shows it.
template <typename Put>
void show(std::string_view text, Shown how, Put put) {
  while (!text.empty()) {
    char32_t code_point = 0;
    std::size_t length = 1;
    bool hidden = is_line_break(text.front());
    if (how == Shown::kSafely) {
      length = utf8_character(text, code_point);
      hidden = length == 0 || is_control(code_point);
      length = std::max<std::size_t>(length, 1);
    }
    put(hidden ? std::string_view("?") : text.substr(0, length));
    text.remove_prefix(length);
  }
}

}  // namespace

void put_shown(std::ostream& out, std::string_view text, Shown how) {
  show(text, how, [&out](std::string_view piece) {
    out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
  });
}

std::string shown_in_a_line(std::string_view text, Shown how) {
  std::string shown;
  shown.reserve(text.size());
  show(text, how, [&shown](std::string_view piece) { shown += piece; });
  return shown;
}

std::string as_folder(std::string_view folder) {
#ifdef _WIN32
  constexpr std::string_view kEnds = "/\\:";
  constexpr char kSeparator = '\\';
#else
  constexpr std::string_view kEnds = "/";
  constexpr char kSeparator = '/';
#endif
  std::string shown(folder);
  if (shown.empty() || kEnds.find(shown.back()) == std::string_view::npos) shown += kSeparator;
  return shown;
}

#include "platform/path.h"

bool holds_path_separator(std::string_view name) {
#ifdef _WIN32
  // A drive ("C:x.jpg") or a stream ("x.jpg:s") reaches outside the folder's files too.
  return name.find_first_of("/\\:") != std::string_view::npos;
#else
  return name.find('/') != std::string_view::npos;
#endif
}

std::string shown_in_a_line(std::string_view name) {
  std::string shown(name);
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return shown;
}

std::string shown_as_folder(std::string_view folder) {
#ifdef _WIN32
  constexpr std::string_view kEnds = "/\\:";
  constexpr char kSeparator = '\\';
#else
  constexpr std::string_view kEnds = "/";
  constexpr char kSeparator = '/';
#endif
  std::string shown = shown_in_a_line(folder);
  if (shown.empty() || kEnds.find(shown.back()) == std::string_view::npos) shown += kSeparator;
  return shown;
}

#include "platform/path.h"

bool holds_path_separator(std::string_view name) {
#ifdef _WIN32
  return name.find_first_of("/\\") != std::string_view::npos;
#else
  return name.find('/') != std::string_view::npos;
#endif
}

#include "platform/path.h"

bool holds_path_separator(std::string_view name) {
#ifdef _WIN32
  // A drive ("C:x.jpg") or a stream ("x.jpg:s") reaches outside the folder's files too.
  return name.find_first_of("/\\:") != std::string_view::npos;
#else
  return name.find('/') != std::string_view::npos;
#endif
}

#pragma once

#include <string_view>

// Whether `name` holds a character that separates parts of a path on this system ('/', and
// also '\' and ':' on Windows). A name without one can only mean an entry of the working folder.
[[nodiscard]] bool holds_path_separator(std::string_view name);

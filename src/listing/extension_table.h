#pragma once

#include <string>
#include <string_view>
#include <vector>

// The image extensions the run looks for, in the order a listing line is tested against them.
using ExtensionTable = std::vector<std::string>;

// The file types the program handles, one four-character extension after another.
inline constexpr std::string_view kExtensionPattern = ".jpg.tif.JPG.TIF";

// Cuts `pattern` into one entry per '.', each the four characters starting at that '.'
// (fewer where the pattern ends sooner), in the order the '.' characters appear.
[[nodiscard]] ExtensionTable build_extension_table(std::string_view pattern);

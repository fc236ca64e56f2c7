#pragma once

// What the Windows files of platform/ share: the program keeps UTF-8 names, and Windows' wide
// functions take UTF-16, converted here at the boundary; Windows' error codes become errno
// values in one place, so messages read as they do on other systems.
#include <windows.h>

#include <string>
#include <string_view>

[[nodiscard]] std::wstring wide(std::string_view utf8);
[[nodiscard]] std::string utf8(std::wstring_view utf16);
[[nodiscard]] int errno_from_windows(DWORD error);

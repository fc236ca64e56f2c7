#pragma once

#include <string_view>

// Whether Windows' dir lists the entry `a` before `b`: "." and ".." first, then names compared
// byte by byte without regard to ASCII case, every byte as an unsigned number (so letters beyond
// ASCII, in UTF-8, come after 'z', on every processor), ties broken by the bytes as they are.
[[nodiscard]] bool listed_before(std::string_view a, std::string_view b);

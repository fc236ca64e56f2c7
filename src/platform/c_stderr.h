#pragma once

#include <cstddef>

// Replaces C's stderr, for good, with an unbuffered stream that hands each piece of text written
// to it, on the thread that wrote it, to `keep`; what `keep` does not keep (it returns false)
// goes on to the standard error descriptor as before. Where C's stderr cannot be replaced
// (Windows' C library), nothing changes.
void route_c_stderr(bool (*keep)(const char* text, std::size_t count));

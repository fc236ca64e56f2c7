#include "platform/c_stderr.h"

// The Windows C library's stderr cannot be replaced: what the codec libraries print there
// reaches the console as they print it.
void route_c_stderr(bool (*)(const char*, std::size_t)) {}

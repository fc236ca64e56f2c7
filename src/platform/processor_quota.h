#pragma once

#include <string_view>

// The processors a control group's "cpu.max" line allows ("QUOTA PERIOD" in microseconds,
// rounded up, as "150000 100000" allows 2), or 0 when it sets no limit ("max 100000") or cannot
// be read.
[[nodiscard]] unsigned processors_in_cpu_max(std::string_view line);

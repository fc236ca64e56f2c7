#include "platform/processor_quota.h"

#include <charconv>

namespace {

bool read_number(std::string_view text, unsigned long long& number) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return error == std::errc{} && end == text.data() + text.size();
}

}  // namespace

unsigned processors_in_cpu_max(std::string_view line) {
  const std::size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return 0;
  std::string_view period_text = line.substr(blank + 1);
  while (!period_text.empty() && (period_text.back() == '\n' || period_text.back() == ' ')) {
    period_text.remove_suffix(1);
  }
  unsigned long long quota = 0, period = 0;
  if (!read_number(line.substr(0, blank), quota) || !read_number(period_text, period) ||
      quota == 0 || period == 0) {
    return 0;
  }
  const unsigned long long processors = (quota + period - 1) / period;
  return processors > 0xffffu ? 0xffffu : static_cast<unsigned>(processors);
}

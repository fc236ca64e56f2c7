#pragma once

#include <string>
#include <vector>

#include "platform/failure.h"

// Failures as the lines that would tell them, "" for each success, for comparing with the text
// a user reads.
inline std::vector<std::string> told(const std::vector<Failure>& failures) {
  std::vector<std::string> lines;
  for (const Failure& failure : failures) lines.push_back(failure.told());
  return lines;
}

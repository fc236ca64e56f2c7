#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "planes/plane_splitter.h"

// Splits one image in the working folder and waits until its planes are written.
inline SplitOutcome split_and_wait(const std::string& image_name) {
  SplitOutcome result;
  {
    // The image's share of memory is given back once its planes are flushed, by the writer.
    MemoryAdmission admission{MemoryRoom{}};
    GroupFlusher writer([](std::string_view name) { return std::string(name); }, 64);
    split_image_planes(
        image_name, writer, [&result](SplitOutcome outcome) { result = std::move(outcome); },
        admission);
  }
  return result;
}

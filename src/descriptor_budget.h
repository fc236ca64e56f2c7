#pragma once

#include <algorithm>
#include <cstddef>

#include "files/whole_file.h"
#include "planes/plane_splitter.h"

// Every descriptor a folder's run opens once the folder is listed, counted here by what opens it,
// so that the descriptors free then are shared out and no image fails for want of one: only the
// splits open any, and the flushing thread keeps what they hand it. A change that opens one more
// on any road changes its count here; the faults suite splits every road under exactly the limit
// these counts ask for.
namespace descriptor_budget {

// One split reads its image, then writes its planes; the image's descriptors are closed before
// its planes are encoded, so the two are never held at once.
// Reading: the image's file (ReadableFile), the copy lent to the library (a MemoryFile, else a
// hidden ScratchFile) and the library's own open of the copy by its name.
inline constexpr std::size_t kWhileReading = 3;
// Writing: a temporary for each plane, open until it is flushed or handed to the flushing thread.
inline constexpr std::size_t kWhileWriting = kPlaneCount;
inline constexpr std::size_t kPerSplit = std::max(kWhileReading, kWhileWriting);

// The planes handed to the flushing thread keep their temporaries open until flushed: a waiting
// group and one being flushed, each of up to GroupFlusher::kMostFilesWaiting files and the two a
// caller's last three may pass it by. With fewer than GroupFlusher::kLeastDescriptors, no
// thread is started, and each split flushes its own.
inline constexpr std::size_t kMostForFlushing = 2 * (GroupFlusher::kMostFilesWaiting + 2);

// What `free` descriptors allow.
struct Shares {
  // Images split at once: as many of the jobs asked for as leave each its own, and at least one,
  // as more would fail images for want of a descriptor where one by one they are split.
  unsigned jobs = 1;
  // What is left for the flushing thread.
  std::size_t for_flushing = 0;
};
[[nodiscard]] Shares shares_of(std::size_t free, unsigned jobs);

// The descriptors free now, counted as far as the most a run of `most_jobs` could hold.
[[nodiscard]] std::size_t free_now(unsigned most_jobs);

}  // namespace descriptor_budget

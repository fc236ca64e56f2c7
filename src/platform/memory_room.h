#pragma once

#include <cstdint>
#include <string>

// The memory a run may take now, for the images it splits: what the hard limits on it leave,
// which no image may go past, and what the machine has free, which decides how many go at once.
struct MemoryRoom {
  // The least room a hard limit leaves, and that limit in words ("its control group's memory
  // limit"): a limit of the process's control groups (less what they use), of its address space
  // or data (less what it has), or of a Windows job object; and the machine's memory.
  std::uint64_t hard = UINT64_MAX;
  std::string hard_limit = "the machine's memory";
  // What is free now (MemAvailable on Linux, the available physical memory on Windows), never
  // more than `hard`.
  std::uint64_t free = UINT64_MAX;
  // What each thread the run starts takes of the limits for its stack: its whole size where an
  // address-space or data limit is set, and nothing that counts elsewhere.
  std::uint64_t thread_stack = 0;
};

// Reads the limits and what is free now.
[[nodiscard]] MemoryRoom memory_room();

#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

#include "platform/failure.h"
#include "platform/memory_room.h"

// The images of a run, admitted into the memory it may take before any of them is copied or
// decoded. An image starts when what it needs (memory_to_split) fits beside what the images
// already admitted need, within what was free when the run began; the others wait, admitted in
// the order they ask. Only a hard limit refuses: an image that asks while nothing else is
// admitted starts whenever the hard limits let it, and one past them is refused at once. Memory
// the process freed but keeps for reuse is given back to the system where, beside it, the
// images admitted would go past what is free.
class MemoryAdmission {
 public:
  explicit MemoryAdmission(MemoryRoom room) : room_(std::move(room)) {}
  MemoryAdmission(const MemoryAdmission&) = delete;
  MemoryAdmission& operator=(const MemoryAdmission&) = delete;

  // One admitted image's memory, given back when the share ends.
  class Share {
   public:
    Share() = default;
    Share(Share&& other) noexcept { *this = std::move(other); }
    Share& operator=(Share&& other) noexcept;
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;
    ~Share() { give_back(); }

   private:
    friend class MemoryAdmission;
    void give_back();
    MemoryAdmission* admission_ = nullptr;
    std::uint64_t bytes_ = 0;
  };

  // Waits until `need` bytes fit, and gives them to `share`; or, at once, why the image cannot
  // be split within the hard limits: "refused: decoding it needs 4.4 GB; this run may use
  // 1.9 GB (its control group's memory limit)".
  [[nodiscard]] Failure admit(std::uint64_t need, Share& share);

  // What each thread takes of the limits for its stack (see MemoryRoom).
  [[nodiscard]] std::uint64_t thread_stack() const { return room_.thread_stack; }

  // Whether the hard limits let an image of this need be split at all.
  [[nodiscard]] bool could_fit(std::uint64_t need) const { return need <= room_.hard; }

  // Takes the stack of one more thread to split images on, for as long as the run goes on, where
  // it fits beside what the images admitted need and no image already waits for memory (another
  // thread could only wait too); false where it does not.
  [[nodiscard]] bool take_thread_stack();

  // How many images are waiting to be admitted.
  [[nodiscard]] std::size_t waiting() const;

 private:
  void give_back(std::uint64_t bytes);

  const MemoryRoom room_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t admitted_bytes_ = 0;
  std::uint64_t thread_stacks_ = 0;  // Taken by take_thread_stack.
  std::size_t admitted_images_ = 0;
  // Tickets in the order images asked, and the one whose turn it is.
  std::uint64_t next_ticket_ = 0, turn_ = 0;
};

// `bytes` in words for a message, as "4.4 GB" or "412 MB"; rounded up, or down where `down`.
[[nodiscard]] std::string bytes_in_words(std::uint64_t bytes, bool down = false);

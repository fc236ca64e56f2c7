#include "planes/memory_admission.h"

#include "platform/memory.h"

MemoryAdmission::Share& MemoryAdmission::Share::operator=(Share&& other) noexcept {
  if (this != &other) {
    give_back();
    admission_ = other.admission_;
    bytes_ = other.bytes_;
    other.admission_ = nullptr;
  }
  return *this;
}

void MemoryAdmission::Share::give_back() {
  if (admission_ != nullptr) admission_->give_back(bytes_);
  admission_ = nullptr;
}

Failure MemoryAdmission::admit(std::uint64_t need, Share& share) {
  if (need > room_.hard) {
    return Failure::because("refused: decoding it needs " + bytes_in_words(need) +
                            "; this run may use " + bytes_in_words(room_.hard, true) + " (" +
                            room_.hard_limit + ")");
  }
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  changed_.wait(lock, [&] {
    return turn_ == ticket &&
           (admitted_images_ == 0 || admitted_bytes_ + thread_stacks_ + need <= room_.free);
  });
  ++turn_;
  ++admitted_images_;
  admitted_bytes_ += need;
  // What the process freed and keeps for reuse is its own to a memory limit: given back where,
  // with it, the images admitted could go past what is free.
  if (admitted_bytes_ + memory_kept_for_reuse() > room_.free) give_kept_memory_back();
  share.give_back();
  share.admission_ = this;
  share.bytes_ = need;
  changed_.notify_all();
  return {};
}

bool MemoryAdmission::take_thread_stack() {
  const std::lock_guard lock(mutex_);
  if (next_ticket_ != turn_) return false;
  if (admitted_bytes_ + thread_stacks_ + room_.thread_stack > room_.free) return false;
  thread_stacks_ += room_.thread_stack;
  return true;
}

std::size_t MemoryAdmission::waiting() const {
  const std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(next_ticket_ - turn_);
}

void MemoryAdmission::give_back(std::uint64_t bytes) {
  {
    const std::lock_guard lock(mutex_);
    --admitted_images_;
    admitted_bytes_ -= bytes;
  }
  changed_.notify_all();
}

std::string bytes_in_words(std::uint64_t bytes, bool down) {
  constexpr std::uint64_t kTenthOfGb = 100'000'000, kMb = 1'000'000;
  const bool in_gb = bytes >= 10 * kTenthOfGb;
  const std::uint64_t unit = in_gb ? kTenthOfGb : kMb;
  const std::uint64_t units = bytes / unit + (!down && bytes % unit != 0 ? 1 : 0);
  if (!in_gb) return std::to_string(units) + " MB";
  return std::to_string(units / 10) + "." + std::to_string(units % 10) + " GB";
}

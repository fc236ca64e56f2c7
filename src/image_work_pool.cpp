#include "image_work_pool.h"

#include <algorithm>
#include <utility>

#include "planes/plane_splitter.h"
#include "platform/interruption.h"

namespace {

std::string folded(std::string name) {
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

std::vector<std::string> folded_files_of(const std::string& image_name) {
  std::vector<std::string> files = plane_file_names(image_name);
  files.push_back(image_name);
  for (std::string& file : files) file = folded(std::move(file));
  return files;
}

bool share_a_file(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  return std::any_of(a.begin(), a.end(), [&b](const std::string& file) {
    return std::find(b.begin(), b.end(), file) != b.end();
  });
}

}  // namespace

ImageWorkPool::ImageWorkPool(unsigned workers, ImageHandler handle_image)
    : handle_image_(std::move(handle_image)), queue_limit_(workers) {
  workers_.reserve(workers);
  start_threads_holding_back_interruptions([this, workers] {
    for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
  });
}

ImageWorkPool::~ImageWorkPool() { (void)finish(); }

void ImageWorkPool::submit(const std::string& image_name) {
  Job job{image_name, folded_files_of(image_name)};
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return waiting_.size() < queue_limit_; });
  waiting_.push_back(std::move(job));
  changed_.notify_all();
}

bool ImageWorkPool::finish() {
  {
    const std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  for (std::thread& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
  const std::lock_guard lock(mutex_);
  return all_handled_;
}

std::size_t ImageWorkPool::startable_job() const {
  for (std::size_t i = 0; i < waiting_.size(); ++i) {
    const Job& job = waiting_[i];
    const auto overlaps_job = [&job](const Job& other) {
      return share_a_file(job.files, other.files);
    };
    if (std::none_of(running_.begin(), running_.end(), overlaps_job) &&
        std::none_of(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(i),
                     overlaps_job)) {
      return i;
    }
  }
  return waiting_.size();
}

void ImageWorkPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    std::size_t next = waiting_.size();
    changed_.wait(lock, [&] {
      next = startable_job();
      return next < waiting_.size() || (closing_ && waiting_.empty());
    });
    if (next == waiting_.size()) return;

    running_.push_back(std::move(waiting_[next]));
    waiting_.erase(waiting_.begin() + static_cast<std::ptrdiff_t>(next));
    const std::string image_name = running_.back().image_name;
    changed_.notify_all();

    lock.unlock();
    const bool handled = handle_image_(image_name);
    lock.lock();

    all_handled_ = all_handled_ && handled;
    running_.erase(std::find_if(running_.begin(), running_.end(),
                                [&](const Job& job) { return job.image_name == image_name; }));
    changed_.notify_all();
  }
}

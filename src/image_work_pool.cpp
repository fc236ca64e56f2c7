#include "image_work_pool.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <system_error>
#include <utility>

#include "planes/plane_splitter.h"

namespace {

std::vector<std::string> folded_files_of(const std::string& image_name) {
  std::vector<std::string> files = plane_file_names(image_name);
  files.push_back(image_name);
  for (std::string& file : files) file = case_blind_key(file);
  return files;
}

bool share_a_file(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  return std::any_of(a.begin(), a.end(), [&b](const std::string& file) {
    return std::find(b.begin(), b.end(), file) != b.end();
  });
}

// `name` decomposed and case-folded (NFKD and Unicode's full case folding) and without the
// characters that are there to be ignored, so that every spelling a file system may take for it
// comes out alike: NFC's precomposed letters and NFD's letters with combining marks, ligatures and
// their letters, ß and ss, a heart with and without its emoji variation selector or a name with
// and without a soft hyphen (HFS+ and ext4's casefold ignore them). A name that is no UTF-8 stays
// as it is.
std::string decomposed_and_folded(std::string_view name) {
  utf8proc_uint8_t* mapped = nullptr;
  const utf8proc_ssize_t length =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(name.data()),
                   static_cast<utf8proc_ssize_t>(name.size()), &mapped,
                   static_cast<utf8proc_option_t>(UTF8PROC_COMPAT | UTF8PROC_DECOMPOSE |
                                                  UTF8PROC_CASEFOLD | UTF8PROC_IGNORE));
  const std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(mapped, &std::free);
  // A key made without the folding would keep apart names the file system takes for one.
  if (length == UTF8PROC_ERROR_NOMEM) throw std::bad_alloc();
  if (length < 0) return std::string(name);
  return {reinterpret_cast<const char*>(mapped), static_cast<std::size_t>(length)};
}

}  // namespace

std::string case_blind_key(std::string_view file_name) {
  const std::string folded = decomposed_and_folded(file_name);
  std::string key;
  key.reserve(folded.size());
  for (const char c : folded) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
      // A character's first byte stands for all of it; the bytes that continue it add nothing.
      if (byte >= 0xc0) key += '?';
    } else if (c == 'i' || c == 'I' || c == 'k' || c == 'K' || c == 's' || c == 'S') {
      key += '?';  // Their other cases lie outside ASCII: dotless i, the Kelvin sign, long s.
    } else {
      key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
  }
  return key;
}

ImageWorkPool::ImageWorkPool(unsigned workers, ImageHandler handle_image,
                             WorkerGate may_start_worker)
    : handle_image_(std::move(handle_image)),
      may_start_worker_(std::move(may_start_worker)),
      queue_limit_(workers) {
  running_.reserve(workers);
  workers_.reserve(workers);
}

bool ImageWorkPool::start_worker() {
  if (cannot_start_more_ || workers_.size() == queue_limit_) return false;
  // The first worker starts wherever the system lets it: the run needs one.
  if (!may_start_worker_() && !workers_.empty()) return false;
  try {
    workers_.emplace_back([this] { work(); });
    return true;
  } catch (const std::system_error&) {
    // Out of threads or of memory for their stacks: the ones started do the work.
    cannot_start_more_ = true;
    return false;
  }
}

ImageWorkPool::~ImageWorkPool() { (void)finish(); }

void ImageWorkPool::submit(const ListedImage& image) {
  Job job{image, folded_files_of(image.name)};
  std::unique_lock lock(mutex_);
  // A worker for each image that waits while none is idle, up to `workers`: no thread is started
  // that no image needs, each one reserving memory for its stack.
  if (waiting_.size() + 1 > idle_ && !start_worker() && workers_.empty()) {
    lock.unlock();
    const bool done = handled(image);
    lock.lock();
    all_handled_ = all_handled_ && done;
    return;
  }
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
    const auto overlaps_running = [&overlaps_job](const Job* other) {
      return overlaps_job(*other);
    };
    if (std::none_of(running_.begin(), running_.end(), overlaps_running) &&
        std::none_of(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(i),
                     overlaps_job)) {
      return i;
    }
  }
  return waiting_.size();
}

bool ImageWorkPool::handled(const ListedImage& image) const {
  try {
    return handle_image_(image);
  } catch (...) {
    return false;
  }
}

void ImageWorkPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    std::size_t next = waiting_.size();
    ++idle_;
    changed_.wait(lock, [&] {
      next = startable_job();
      return next < waiting_.size() || (closing_ && waiting_.empty());
    });
    --idle_;
    if (next == waiting_.size()) return;

    const Job job = std::move(waiting_[next]);
    waiting_.erase(waiting_.begin() + static_cast<std::ptrdiff_t>(next));
    running_.push_back(&job);
    changed_.notify_all();

    lock.unlock();
    const bool done = handled(job.image);
    lock.lock();

    all_handled_ = all_handled_ && done;
    running_.erase(std::find(running_.begin(), running_.end(), &job));
    changed_.notify_all();
  }
}

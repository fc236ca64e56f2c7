#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "run_driver.h"

// Hands images to worker threads while keeping the folder's end state that of a one-by-one
// run: two images whose files overlap (the same name, or one being the other's plane file,
// compared without regard to ASCII case as Windows and macOS folders compare names) never
// run at the same time, and run in the order they were submitted.
//
// At most `workers` images are being split at once, and submit() waits while `workers` more
// are waiting, so memory follows the number of workers, not the size of the folder.
class ImageWorkPool {
 public:
  ImageWorkPool(unsigned workers, ImageHandler handle_image);
  ~ImageWorkPool();
  ImageWorkPool(const ImageWorkPool&) = delete;
  ImageWorkPool& operator=(const ImageWorkPool&) = delete;

  void submit(const std::string& image_name);

  // Waits until every submitted image is handled; returns whether all were handled in full.
  [[nodiscard]] bool finish();

 private:
  struct Job {
    std::string image_name;
    std::vector<std::string> files;  // Every file the job reads or writes, case folded.
  };

  void work();
  // The index of the first waiting job that no running or earlier waiting job overlaps.
  [[nodiscard]] std::size_t startable_job() const;

  const ImageHandler handle_image_;
  const std::size_t queue_limit_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> waiting_;
  std::vector<Job> running_;
  bool closing_ = false;
  bool all_handled_ = true;
  std::vector<std::thread> workers_;
};

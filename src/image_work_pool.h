#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// One image the listing names: the name cut out of its line and, when that cut fell at a blank
// of the entry's own name, the whole name the listing shows (empty otherwise).
struct ListedImage {
  std::string name;
  std::string listed_name;
  // What messages show before the names of its files: its folder as the user named it, with a
  // separator, or nothing for a run started in the folder.
  std::string shown_folder;
};

// Does the work for one announced image and tells whether all of it was done. Problems are
// reported by the handler itself.
using ImageHandler = std::function<bool(const ListedImage& image)>;

// A key under which two file names that a case-blind or normalisation-blind file system may take
// for one name are equal: NTFS, exFAT (camera cards, on Linux too) and macOS fold case across all
// of Unicode, and macOS and ext4's casefold folders also take a name's NFC and NFD spellings for
// one. The name is decomposed and case-folded first, and the characters such file systems ignore
// are left out; then every character outside ASCII becomes one stand-in, as do the ASCII letters
// whose other case lies outside it (i, k, s), and other letters are lowered. Names the file
// systems tell apart may share a key too, which only keeps two images from being split at the
// same time.
[[nodiscard]] std::string case_blind_key(std::string_view file_name);

// Hands images to worker threads while keeping the folder's end state that of a one-by-one
// run: two images whose files overlap (the same name, or one being the other's plane file,
// compared by case_blind_key as case-blind folders compare names) never run at the same time,
// and run in the order they were submitted.
//
// At most `workers` images are being split at once, and submit() waits while `workers` more
// are waiting, so memory follows the number of workers, not the size of the folder. A worker is
// started only for an image that no idle worker can take, so a folder of four images never has
// more than four, and only where `may_start_worker` agrees (as where its stack fits beside the
// memory the images being split need, and no image already waits for that memory). When the
// system lets fewer threads be started, the pool works with those; when it lets none, submit()
// splits each image itself.
class ImageWorkPool {
 public:
  using WorkerGate = std::function<bool()>;
  ImageWorkPool(
      unsigned workers, ImageHandler handle_image,
      WorkerGate may_start_worker = [] { return true; });
  ~ImageWorkPool();
  ImageWorkPool(const ImageWorkPool&) = delete;
  ImageWorkPool& operator=(const ImageWorkPool&) = delete;

  void submit(const ListedImage& image);

  // Waits until every submitted image is handled; returns whether all were handled in full.
  [[nodiscard]] bool finish();

 private:
  struct Job {
    ListedImage image;
    std::vector<std::string> files;  // Every file the job reads or writes, case folded.
  };

  // Starts one more worker, where fewer than `workers` are started and the system lets one
  // start; false where none was. Called with mutex_ held.
  bool start_worker();
  void work();
  // Hands the image to the handler; an exception that escapes it fails the image only.
  [[nodiscard]] bool handled(const ListedImage& image) const;
  // The index of the first waiting job that no running or earlier waiting job overlaps.
  [[nodiscard]] std::size_t startable_job() const;

  const ImageHandler handle_image_;
  const WorkerGate may_start_worker_;
  const std::size_t queue_limit_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> waiting_;
  // The jobs being handled, each owned by its worker; room for all is taken up front, so a
  // worker never needs memory to start or end one.
  std::vector<const Job*> running_;
  bool closing_ = false;
  unsigned idle_ = 0;  // Workers waiting for a job.
  bool cannot_start_more_ = false;
  bool all_handled_ = true;
  std::vector<std::thread> workers_;
};

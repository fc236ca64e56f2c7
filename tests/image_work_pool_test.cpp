// The worker pool: images whose files overlap never run at once and keep their order, and no
// more images are split at once than there are workers.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "image_work_pool.h"
#include "support/temp_folder.h"
#include "support/working_folder.h"

namespace {

struct Event {
  std::string name;
  bool started;
};

TEST(ImageWorkPool, KeepsOverlappingImagesApartAndInOrder) {
  std::mutex mutex;
  std::vector<Event> events;
  int running = 0, most_running = 0;
  const ImageHandler record = [&](const std::string& name) {
    {
      const std::lock_guard lock(mutex);
      events.push_back({name, true});
      most_running = std::max(most_running, ++running);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::lock_guard lock(mutex);
    events.push_back({name, false});
    --running;
    return name != "fails.jpg";
  };

  ImageWorkPool pool(3, record);
  // x.jpg writes R_x.jpg, which R_x.jpg's job reads; X.JPG is x.jpg to a case-blind folder.
  const std::vector<std::string> submitted{"R_x.jpg", "a.jpg", "x.jpg", "b.jpg", "fails.jpg",
                                           "X.JPG",   "c.jpg", "d.jpg", "x.jpg"};
  for (const std::string& name : submitted) pool.submit(name);
  EXPECT_FALSE(pool.finish()) << "one image failed";

  EXPECT_LE(most_running, 3);
  EXPECT_EQ(events.size(), 2 * submitted.size());
  // The overlapping group runs strictly one after another, in submission order.
  std::vector<std::string> group;
  for (const Event& event : events) {
    if (event.name == "R_x.jpg" || event.name == "x.jpg" || event.name == "X.JPG") {
      group.push_back((event.started ? "start " : "end ") + event.name);
    }
  }
  EXPECT_EQ(group,
            (std::vector<std::string>{"start R_x.jpg", "end R_x.jpg", "start x.jpg", "end x.jpg",
                                      "start X.JPG", "end X.JPG", "start x.jpg", "end x.jpg"}));
}

TEST(ImageWorkPool, StartsTheLargestWaitingImageFirstUnlessAnEarlierOneOverlapsIt) {
  TempFolder folder;
  const WorkingFolder inside(folder.path());
  for (const auto& [name, size] :
       std::vector<std::pair<std::string, std::size_t>>{{"small.jpg", 10},
                                                        {"large.jpg", 3000},
                                                        {"medium.jpg", 200},
                                                        {"R_huge.jpg", 50},
                                                        {"huge.jpg", 9000},
                                                        {"gate.jpg", 20000}}) {
    write_file(name, std::string(size, 'x'));
  }
  std::mutex mutex;
  std::condition_variable opened;
  bool gate_open = false;
  std::vector<std::string> order;
  const ImageHandler record = [&](const std::string& name) {
    std::unique_lock lock(mutex);
    // The first image, the largest, holds the only worker until every other one is waiting.
    opened.wait(lock, [&] { return gate_open; });
    order.push_back(name);
    return true;
  };

  ImageWorkPool pool(1, record);
  for (const char* name :
       {"gate.jpg", "small.jpg", "large.jpg", "medium.jpg", "R_huge.jpg", "huge.jpg"}) {
    pool.submit(name);
  }
  {
    const std::lock_guard lock(mutex);
    gate_open = true;
  }
  opened.notify_all();
  EXPECT_TRUE(pool.finish());
  // huge.jpg writes R_huge.jpg, listed before it, so it waits for R_huge.jpg.
  EXPECT_EQ(order, (std::vector<std::string>{"gate.jpg", "large.jpg", "medium.jpg", "R_huge.jpg",
                                             "huge.jpg", "small.jpg"}));
}

}  // namespace

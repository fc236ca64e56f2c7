// The worker pool: images whose files overlap never run at once and keep their order, and no
// more images are split at once than there are workers.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "image_work_pool.h"

namespace {

struct Event {
  std::string name;
  bool started;
};

TEST(ImageWorkPool, KeepsOverlappingImagesApartAndInOrder) {
  std::mutex mutex;
  std::vector<Event> events;
  int running = 0, most_running = 0;
  const ImageHandler record = [&](const ListedImage& image) {
    const std::string& name = image.name;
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
  for (const std::string& name : submitted) pool.submit({name, {}});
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

}  // namespace

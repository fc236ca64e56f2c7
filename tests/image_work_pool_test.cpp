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
  for (const std::string& name : submitted) pool.submit({name, {}, {}});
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

// Over-cautious is fine, under-cautious is not: names a case-blind file system takes for one
// must share a key.
TEST(CaseBlindKey, NamesOneFileSystemMayTakeForOneShareAKey) {
  const std::pair<const char*, const char*> same[] = {
      {"photo.JPG", "PHOTO.jpg"},
      {"\xc3\xa9.jpg", "\xc3\x89.jpg"},                        // é, É
      {"R_\xc3\xa9t\xc3\xa9.jpg", "r_\xc3\x89T\xc3\x89.jpg"},  // été
      {"\xe2\x84\xaa.jpg", "k.jpg"},                           // Kelvin sign, k
      {"\xc5\xbf.jpg", "S.jpg"},                               // long s, S
      {"\xc4\xb1.jpg", "I.jpg"},                               // dotless i, I
      {"\xe2\x84\xab.jpg", "\xc3\xa5.jpg"},                    // Angstrom sign, å
      {"\xce\xa3.tif", "\xcf\x83.tif"},                        // Σ, σ
      {"a\xc3\xa9.jpg", "ae\xcc\x81.jpg"},                     // aé in NFC, in NFD
      {"R_\xc3\x85.jpg", "r_a\xcc\x8a.jpg"},                   // R_Å in NFC, r_å in NFD
      {"\xef\xac\x81le.tif", "FILE.tif"},                      // the ligature fi
      {"gro\xc3\x9f.jpg", "GROSS.jpg"},                        // ß, SS
      {"\xe2\x9d\xa4.jpg", "\xe2\x9d\xa4\xef\xb8\x8f.jpg"},    // a heart, and with VS16
      {"a\xc2\xad.jpg", "A.jpg"},                              // a soft hyphen
  };
  for (const auto& [a, b] : same) EXPECT_EQ(case_blind_key(a), case_blind_key(b)) << a << b;
  EXPECT_NE(case_blind_key("a.jpg"), case_blind_key("b.jpg"));
  EXPECT_NE(case_blind_key("photo1.jpg"), case_blind_key("photo2.jpg"));
  // A name that is no UTF-8 (Latin-1's é) keeps a key of its own.
  EXPECT_EQ(case_blind_key("caf\xe9.jpg"), case_blind_key("CAF\xe9.JPG"));
  EXPECT_NE(case_blind_key("caf\xe9.jpg"), case_blind_key("cafe.jpg"));
}

}  // namespace

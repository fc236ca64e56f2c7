// Images admitted into the memory a run may take: in the order they ask, each when it fits beside
// those admitted, alone whenever the hard limits let it, and refused past them.
#include "planes/memory_admission.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "planes/memory_need.h"

namespace {

MemoryRoom room_of(std::uint64_t hard, std::uint64_t free) {
  MemoryRoom room;
  room.hard = hard;
  room.hard_limit = "its control group's memory limit";
  room.free = free;
  return room;
}

// Waits, without a fixed sleep, until `count` images wait to be admitted.
void until_waiting(const MemoryAdmission& admission, std::size_t count) {
  while (admission.waiting() != count) std::this_thread::yield();
}

TEST(MemoryAdmission, AdmitsInTheOrderAskedWhenTheNeedFitsBesideThoseAdmitted) {
  MemoryAdmission admission(room_of(1000, 600));
  std::mutex order_mutex;
  std::vector<std::string> order;
  const auto record = [&](const std::string& what) {
    const std::lock_guard lock(order_mutex);
    order.push_back(what);
  };
  MemoryAdmission::Share first;
  ASSERT_FALSE(admission.admit(400, first));
  // 400 + 300 is more than the 600 free: the second waits.
  std::thread second([&] {
    MemoryAdmission::Share share;
    EXPECT_FALSE(admission.admit(300, share));
    record("second");
  });
  until_waiting(admission, 1);
  std::thread third([&] {
    MemoryAdmission::Share share;
    EXPECT_FALSE(admission.admit(100, share));
    record("third");
  });
  // The third would fit beside the first, yet waits behind the second.
  until_waiting(admission, 2);
  record("first ends");
  first = MemoryAdmission::Share();
  second.join();
  third.join();
  ASSERT_EQ(order.size(), 3U);
  EXPECT_EQ(order.front(), "first ends");
  EXPECT_EQ(admission.waiting(), 0U);
}

// What is free decides only how many go at once: alone, an image needs only the hard limits.
TEST(MemoryAdmission, AnImageAloneStartsWithinTheHardLimitsAndIsRefusedPastThem) {
  MemoryAdmission admission(room_of(1'900'000'000, 100));
  MemoryAdmission::Share share;
  EXPECT_FALSE(admission.admit(1'000'000'000, share));
  share = MemoryAdmission::Share();
  MemoryAdmission::Share refused;
  EXPECT_EQ(admission.admit(4'400'000'000, refused).told(),
            "refused: decoding it needs 4.4 GB; this run may use 1.9 GB (its control group's "
            "memory limit)");
  EXPECT_EQ(admission.waiting(), 0U);
}

TEST(BytesInWords, RoundsTheNeedUpAndTheRoomDown) {
  EXPECT_EQ(bytes_in_words(412'000'001), "413 MB");
  EXPECT_EQ(bytes_in_words(412'999'999, true), "412 MB");
  EXPECT_EQ(bytes_in_words(4'400'000'001), "4.5 GB");
  EXPECT_EQ(bytes_in_words(1'999'999'999, true), "1.9 GB");
}

// The largest of the three stages: decoding (the copy, the image and a plane, a progressive
// JPEG's coefficients or a turned second image and a plane, and a TIFF's strip buffer twice),
// encoding (the image, a plane, a plane on each thread and three encoded planes' room) and
// writing (six encoded planes' worth); an encoded plane's room is 1.25 planes for JPEG planes
// and 1.5 for others; and for the threads beyond the one that splits, their stacks and 8 MiB.
TEST(MemoryToSplit, IsTheLargestStageOfTheImage) {
  constexpr std::uint64_t kMegapixel = 1'000'000, kHeader = 4096, kEncoder = 8 << 20;
  EXPECT_EQ(encoded_plane_bytes(kMegapixel, PlaneCoding::kJpeg), 1'250'000 + kHeader);
  EXPECT_EQ(encoded_plane_bytes(kMegapixel, PlaneCoding::kOther), 1'500'000 + kHeader);
  const DecodingCost plain{kMegapixel, 1, 100, 0, false};
  EXPECT_EQ(memory_to_split(plain, 1, PlaneCoding::kJpeg, 1, 7), 8'750'000 + 3 * kHeader);
  EXPECT_EQ(memory_to_split(plain, 2, PlaneCoding::kOther, 3, 10),
            (6 + 8 + 9) * kMegapixel + 3 * kHeader + 2 * (10 + kEncoder));
  const DecodingCost large_copy{kMegapixel, 1, 9 * kMegapixel, 6 * kMegapixel, true};
  EXPECT_EQ(memory_to_split(large_copy, 1, PlaneCoding::kJpeg, 1, 0), 19 * kMegapixel);
  const DecodingCost turned{kMegapixel, 1, 0, 0, true};
  EXPECT_EQ(memory_to_split(turned, 1, PlaneCoding::kJpeg, 1, 0), 8'750'000 + 3 * kHeader);
  const DecodingCost one_strip{kMegapixel, 1, 0, 0, false, 20 * kMegapixel};
  EXPECT_EQ(memory_to_split(one_strip, 1, PlaneCoding::kOther, 1, 0), 44 * kMegapixel);
  EXPECT_EQ(memory_to_split(DecodingCost{}, 1, PlaneCoding::kJpeg, 2, 5),
            6 * kHeader + 5 + kEncoder);
}

// A thread to split images on starts only where its stack fits beside the images admitted, and
// never while an image waits for memory, where it could only wait too.
TEST(MemoryAdmission, TakesAThreadsStackOnlyWhereItFits) {
  MemoryRoom room = room_of(1000, 600);
  room.thread_stack = 100;
  MemoryAdmission admission(room);
  MemoryAdmission::Share first;
  ASSERT_FALSE(admission.admit(350, first));
  EXPECT_TRUE(admission.take_thread_stack());
  EXPECT_TRUE(admission.take_thread_stack());
  EXPECT_FALSE(admission.take_thread_stack()) << "350 + 200 + 100 is more than the 600 free";
  // The stacks taken count beside the images: 350 + 200 + 100 does not fit either.
  std::thread second([&] {
    MemoryAdmission::Share share;
    EXPECT_FALSE(admission.admit(100, share));
  });
  until_waiting(admission, 1);
  first = MemoryAdmission::Share();
  second.join();
  EXPECT_EQ(admission.waiting(), 0U);
}

}  // namespace

// The order of the in-process listing, which must be the same on every processor.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "listing/name_order.h"

namespace {

TEST(ListedBefore, DotsFirstThenNamesCaseBlindThenBytesAsUnsignedNumbers) {
  std::vector<std::string> names{"\xc3\xa9.jpg",  // é
                                 "z.jpg",        "..",    "Z.jpg", "a.jpg", ".", "_x.jpg",
                                 "\xc3\x84.jpg",  // Ä
                                 "A.jpg",        "b.jpg", "ab.jpg"};
  std::sort(names.begin(), names.end(), listed_before);
  EXPECT_EQ(names,
            (std::vector<std::string>{".", "..", "_x.jpg", "A.jpg", "a.jpg", "ab.jpg", "b.jpg",
                                      "Z.jpg", "z.jpg", "\xc3\x84.jpg", "\xc3\xa9.jpg"}));
}

}  // namespace

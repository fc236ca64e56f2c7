// How a failure is told, and that one made from any reason, even an empty one, is a failure.
#include "platform/failure.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(Failure, IsToldAsFileActionAndReasonLeavingOutWhatIsEmpty) {
  const struct {
    Failure failure;
    const char* told;
  } cases[] = {
      {Failure::because(ENOSPC).of("R_x.jpg", "cannot write"),
       "R_x.jpg: cannot write: No space left on device"},
      {Failure::because("not a regular file").of("x.jpg"), "x.jpg: not a regular file"},
      {Failure::because("the command interpreter returned 1 for: dir"),
       "the command interpreter returned 1 for: dir"},
      {Failure::because("").of("x.jpg", "cannot split"), "x.jpg: cannot split"},
  };
  for (const auto& [failure, told] : cases) {
    EXPECT_TRUE(failure) << told;
    EXPECT_EQ(failure.told(), told);
  }
  EXPECT_FALSE(Failure{});
  EXPECT_FALSE(Failure{}.of("x.jpg", "cannot write"));
}

}  // namespace

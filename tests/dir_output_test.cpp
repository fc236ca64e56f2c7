// Reading what Windows' dir printed: its header left out, a link's target dropped, and a listing
// in another layout refused rather than read as empty.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "listing/dir_output.h"

namespace {

TEST(ListingFromDirOutput, LeavesOutTheHeaderAndKeepsTheEntries) {
  const std::string entries =
      "12/15/2026  03:06 AM    <DIR>          .\r\n"
      "12/14/2026  10:00 PM         1,234,567 photo.jpg\r\n"
      "               1 File(s)      1,234,567 bytes\r\n";
  const std::string header =
      " Volume in drive C is CAMERA.JPG\r\n"
      " Volume Serial Number is 1234-ABCD\r\n"
      "\r\n"
      " Directory of C:\\my holiday.jpg\r\n"
      "\r\n";
  EXPECT_EQ(listing_from_dir_output(header + entries), entries);
  EXPECT_EQ(listing_from_dir_output(""), "");
}

TEST(ListingFromDirOutput, KeepsOnlyTheOwnNameOfALinkOrJunction) {
  const std::pair<const char*, const char*> cases[] = {
      {"12/15/2026  03:06 AM    <SYMLINK>      link.jpg [C:\\photos\\target.jpg]\r\n",
       "12/15/2026  03:06 AM    <SYMLINK>      link.jpg\n"},
      {"12/15/2026  03:06 AM    <JUNCTION>     album.jpg [D:\\albums\\x]\n",
       "12/15/2026  03:06 AM    <JUNCTION>     album.jpg\n"},
      {"12/15/2026  03:06 AM    <SYMLINKD>     my album.tif [..\\a [b]]\n",
       "12/15/2026  03:06 AM    <SYMLINKD>     my album.tif\n"},
      // Not a link: brackets in a plain file's name stay.
      {"12/15/2026  03:06 AM             1,234 shot [1].jpg\n",
       "12/15/2026  03:06 AM             1,234 shot [1].jpg\n"},
  };
  for (const auto& [printed, listed] : cases) {
    EXPECT_EQ(listing_from_dir_output(printed), std::optional<std::string>(listed)) << printed;
  }
}

// With DIRCMD=/B, dir prints bare names: lines, but not one entry in its layout.
TEST(ListingFromDirOutput, RefusesOutputWithoutOneEntryInDirsLayout) {
  EXPECT_EQ(listing_from_dir_output("images.txt\r\nphoto.jpg\r\n"), std::nullopt);
}

}  // namespace

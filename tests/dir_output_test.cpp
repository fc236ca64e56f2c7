// Reading what Windows' dir printed: its header, which ends with the line naming the folder, left
// out whatever the entry lines look like; a link's target dropped; and the output of a listing of
// another folder, or of one without its header, refused rather than read.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "listing/dir_output.h"

namespace {

// A volume labelled like an image, in a folder named like one.
constexpr const char* kFolder = "C:\\my holiday.jpg";
const std::string kHeader =
    " Volume in drive C is CAMERA.JPG\r\n"
    " Volume Serial Number is 1234-ABCD\r\n"
    "\r\n"
    " Directory of C:\\my holiday.jpg\r\n"
    "\r\n";

TEST(ListingFromDirOutput, LeavesOutTheHeaderWhateverTheEntriesLookLike) {
  // Dates and times as the regional formats make them: beginning with a blank, a letter or a
  // digit, with blanks and letters inside.
  for (const char* entry_lines : {
           "12/15/2026  03:06 AM    <DIR>          .\r\n",
           " 18-Dec-26   1:33 AM             2  photo.jpg\r\n",
           "  18.12.26   1:33 AM             2  photo.jpg\r\n",
           "Fri 18/12/2026     01:33             2  photo.jpg\r\n",
           "December 18, 2026   1:33 AM             2  photo.jpg\r\n",
           "Friday, 18. December 2026  13 h 33             2  photo.jpg\r\n",
           "2026-12-18  AM 1:33             2  photo.jpg\r\n",
       }) {
    const std::string entries =
        std::string(entry_lines) + "               1 File(s)      2 bytes\r\n";
    EXPECT_EQ(listing_from_dir_output(kHeader + entries, kFolder, {}), "\r\n" + entries)
        << entry_lines;
  }
}

TEST(ListingFromDirOutput, FindsTheFolderInTheHeaderOfAnyLanguage) {
  const std::string entries = "2026/12/18  01:33    <DIR>          .\r\n";
  const std::pair<std::string, std::string> cases[] = {
      {" Verzeichnis von C:\\my holiday.jpg\r\n\r\n", kFolder},
      {" C:\\my holiday.jpg \xe3\x81\xae\xe3\x83\x87\xe3\x82\xa3\xe3\x83\xac\xe3\x82\xaf\xe3\x83"
       "\x88\xe3\x83\xaa\r\n\r\n",
       kFolder},
      // Windows' paths ignore case; a drive's root ends in its separator.
      {" Directory of c:\\MY HOLIDAY.JPG\r\n\r\n", kFolder},
      {"Directory of R:\\\r\n\r\n", "R:\\"},
  };
  for (const auto& [header, folder] : cases) {
    EXPECT_EQ(listing_from_dir_output(header + entries, folder, {}), "\r\n" + entries) << header;
  }
}

// The interpreter falls back to the Windows folder where it cannot work in the one it was
// started in; with DIRCMD=/B, dir prints bare names and no header.
TEST(ListingFromDirOutput, RefusesAListingOfAnotherFolderOrWithoutItsHeader) {
  const std::string entries = "12/15/2026  03:06 AM    <DIR>          .\r\n";
  for (const std::string& text : {
           " Volume in drive C has no label.\r\n\r\n Directory of C:\\windows\r\n\r\n" + entries,
           " Directory of C:\\my holiday.jpg2\r\n\r\n" + entries,
           std::string("images.txt\r\nphoto.jpg\r\n"),
           std::string(),
       }) {
    EXPECT_EQ(listing_from_dir_output(text, kFolder, {}), std::nullopt) << text;
  }
}

TEST(ListingFromDirOutput, KeepsOnlyTheOwnNameOfALinkOrJunction) {
  const std::vector<std::string> kNames{
      ".", "link.jpg", "album.jpg", "my album.tif", "shot [1].jpg", "target.jpg"};
  const std::pair<const char*, const char*> cases[] = {
      {"12/15/2026  03:06 AM    <SYMLINK>      link.jpg [C:\\photos\\target.jpg]\r\n",
       "12/15/2026  03:06 AM    <SYMLINK>      link.jpg\n"},
      {"12/15/2026  03:06 AM    <JUNCTION>     album.jpg [D:\\albums\\x]\n",
       "12/15/2026  03:06 AM    <JUNCTION>     album.jpg\n"},
      {"12/15/2026  03:06 AM    <SYMLINKD>     my album.tif [..\\a [b]]\n",
       "12/15/2026  03:06 AM    <SYMLINKD>     my album.tif\n"},
      // Targets whose brackets do not pair, or pair past the link's own name.
      {"12/15/2026  03:06 AM    <SYMLINK>      link.jpg [a[b.jpg]\n",
       "12/15/2026  03:06 AM    <SYMLINK>      link.jpg\n"},
      {"12/15/2026  03:06 AM    <SYMLINK>      link.jpg [C:\\t\\x.jpg] [y]\n",
       "12/15/2026  03:06 AM    <SYMLINK>      link.jpg\n"},
      {"12/15/2026  03:06 AM    <SYMLINK>      link.jpg [t].jpg]\n",
       "12/15/2026  03:06 AM    <SYMLINK>      link.jpg\n"},
      // A link whose own name holds " [".
      {"12/15/2026  03:06 AM    <SYMLINK>      shot [1].jpg [t.jpg]\n",
       "12/15/2026  03:06 AM    <SYMLINK>      shot [1].jpg\n"},
      // Not a link: brackets in a plain file's name stay.
      {"12/15/2026  03:06 AM             1,234 shot [1].jpg\n",
       "12/15/2026  03:06 AM             1,234 shot [1].jpg\n"},
  };
  for (const auto& [printed, listed] : cases) {
    EXPECT_EQ(listing_from_dir_output(kHeader + printed, kFolder, kNames),
              std::optional<std::string>("\r\n" + std::string(listed)))
        << printed;
  }
}

}  // namespace

// The extension table, the listing line matcher and the listing line reader.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "listing/entry_name.h"
#include "listing/extension_table.h"
#include "listing/line_matcher.h"
#include "listing/line_reader.h"

namespace {

TEST(ExtensionTable, CutsTheProgramsPatternIntoFourEntriesInOrder) {
  EXPECT_EQ(build_extension_table(kExtensionPattern),
            (ExtensionTable{".jpg", ".tif", ".JPG", ".TIF"}));
}

TEST(ExtensionTable, PatternWithoutDotsGivesAnEmptyTable) {
  EXPECT_TRUE(build_extension_table("jpgtif").empty());
}

TEST(ExtensionTable, EntriesAreFourCharactersWhereverTheNextDotLies) {
  // A long extension is cut to four characters; a '.' near the end gives a short entry.
  EXPECT_EQ(build_extension_table(".jpeg.tif.ab"), (ExtensionTable{".jpe", ".tif", ".ab"}));
}

struct MatchCase {
  const char* label;
  const char* line;
  const char* extension;
  std::optional<std::string> name;
};

void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.label; }

class MatchListingLine : public testing::TestWithParam<MatchCase> {};

TEST_P(MatchListingLine, CutsTheImageName) {
  const MatchCase& c = GetParam();
  EXPECT_EQ(match_listing_line(c.line, c.extension), c.name);
}

const MatchCase kMatchCases[] = {
    {"name_last_after_fields", "12/14/2026  10:00 PM         1,234,567 photo.jpg", ".jpg",
     "photo.jpg"},
    {"blank_in_name_keeps_part_after_last_blank", "12/14/2026  10:00 PM  5 my photo.jpg", ".jpg",
     "photo.jpg"},
    {"no_blank_takes_line_from_start", "photo.jpg", ".jpg", "photo.jpg"},
    {"extension_in_middle_ends_name", "x  1 photo.jpg.bak", ".jpg", "photo.jpg"},
    {"longer_extension_is_cut", "x  1 photo.tiff", ".tif", "photo.tif"},
    {"first_occurrence_decides", "x  1 a.jpg.jpg", ".jpg", "a.jpg"},
    {"last_blank_after_extension_takes_rest", "x  1 x.jpg y.png", ".jpg", "y.png"},
    {"line_beginning_with_extension", ".jpg and more", ".jpg", std::nullopt},
    {"extension_absent", "x  1 photo.png", ".jpg", std::nullopt},
    {"case_sensitive", "x  1 photo.Jpg", ".jpg", std::nullopt},
    {"upper_case_entry", "x  1 PHOTO.JPG", ".JPG", "PHOTO.JPG"},
    {"jpeg_matches_nothing", "x  1 photo.jpeg", ".jpg", std::nullopt},
    {"folder_entry_matches_too", "x    <DIR>          album.jpg", ".jpg", "album.jpg"},
    {"tab_is_not_a_blank", "x  1 a\tb.jpg", ".jpg", "a\tb.jpg"},
    {"utf8_bytes_kept", "x  1 \xc5\xbc\xc3\xb3\xc5\x82w.jpg", ".jpg",
     "\xc5\xbc\xc3\xb3\xc5\x82w.jpg"},
    {"short_extension", "x  1 a.ab", ".ab", "a.ab"},
    {"summary_line", "               3 File(s)      1,234 bytes", ".jpg", std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Cases, MatchListingLine, testing::ValuesIn(kMatchCases),
                         [](const auto& info) { return std::string(info.param.label); });

// Each line's entry is the folder's name that ends it after a blank, whatever dir's columns;
// where several do, the one the folder gives next in its order.
TEST(EntriesOfLines, AreTheFolderNamesThatEndEachLineInTheFoldersOrder) {
  const std::vector<std::string> names{".",
                                       "my photo.jpg",
                                       "photo.jpg",
                                       " leading.jpg",
                                       "trailing.jpg ",
                                       "link.jpg",
                                       "zdj\xc4\x99"
                                       "cie 1.jpg",
                                       " a b.jpg",
                                       "a b.jpg",
                                       "c d.jpg",
                                       "0 c d.jpg",
                                       "e f.jpg",
                                       " e f.jpg"};
  const std::pair<const char*, std::string> lines[] = {
      {"Fri 18/12/2026     01:33  <DIR>         .", "."},
      {"12/14/2026  10:00 PM         1,234,567 my photo.jpg", "my photo.jpg"},
      {"12/14/2026  10:00 PM         1,234,567 photo.jpg", "photo.jpg"},
      {"12/14/2026  10:00 PM                 5  leading.jpg", " leading.jpg"},
      {"12/14/2026  10:00 PM                 5 trailing.jpg ", "trailing.jpg "},
      {"12/14/2026  10:00 PM    <SYMLINK>      link.jpg", "link.jpg"},
      {"14.12.2026  22:00         1.234.567 zdj\xc4\x99"
       "cie 1.jpg",
       "zdj\xc4\x99"
       "cie 1.jpg"},
      {"December 18, 2026   1:33 AM             2 x.tiff", ""},
      // Two blanks before each name, as Wine's dir writes them: the folder's order tells.
      {"12/18/2026   3:37 AM                 0   a b.jpg", " a b.jpg"},
      {"12/18/2026   3:37 AM                 0  a b.jpg", "a b.jpg"},
      // A file of 0 bytes beside one named as if its size came first.
      {"12/18/2026  03:37 AM                 0 c d.jpg", "c d.jpg"},
      {"12/18/2026  03:37 AM                 0 0 c d.jpg", "0 c d.jpg"},
      {"12/18/2026  03:37 AM    <DIR>          e f.jpg", "e f.jpg"},
      {"12/18/2026  03:37 AM    <DIR>           e f.jpg", " e f.jpg"},
      {"               3 File(s)      1,234 bytes", ""},
  };
  std::string listing;
  std::vector<std::string> expected;
  for (const auto& [line, entry] : lines) {
    listing += std::string(line) + "\r\n";
    expected.push_back(entry);
  }
  EXPECT_EQ(entries_of_lines(listing, names), expected);
}

// A folder changed between dir's reading and the run's own may list its names out of the order
// read; each line still gets a name that ends it, the longest where the order cannot tell.
TEST(EntriesOfLines, ANameOutOfOrderIsStillFound) {
  const std::vector<std::string> names{"b.jpg", "a b.jpg", "x.jpg"};
  EXPECT_EQ(entries_of_lines("x 1 x.jpg\nx 1 a b.jpg\n", names),
            (std::vector<std::string>{"x.jpg", "a b.jpg"}));
}

std::vector<std::string> read_all_lines(const std::string& listing) {
  std::istringstream in(listing);
  std::vector<std::string> lines;
  std::string line;
  while (read_listing_line(in, line)) lines.push_back(line);
  return lines;
}

TEST(ReadListingLine, SplitsAtLineFeeds) {
  using Lines = std::vector<std::string>;
  const std::string long_line(5000, 'x');
  EXPECT_EQ(read_all_lines("a\n\nb\n"), (Lines{"a", "", "b"})) << "an empty line is a line";
  EXPECT_EQ(read_all_lines("a\nlast"), (Lines{"a", "last"})) << "last line without a line feed";
  EXPECT_EQ(read_all_lines(long_line + "\nafter\n"), (Lines{long_line, "after"}));
  EXPECT_EQ(read_all_lines(""), Lines{});
}

TEST(ReadListingLine, DropsOnlyTheCarriageReturnBeforeALineFeed) {
  using Lines = std::vector<std::string>;
  EXPECT_EQ(read_all_lines("a.jpg\r\nb\r\r\n"), (Lines{"a.jpg", "b\r"}));
  EXPECT_EQ(read_all_lines("a\rb\nend\r"), (Lines{"a\rb", "end\r"}));
}

TEST(ReadListingLine, KeepsOnlyTheTextBeforeANul) {
  using Lines = std::vector<std::string>;
  EXPECT_EQ(read_all_lines(std::string("x a.jpg\0 b.tif\nnext\n", 20)), (Lines{"x a.jpg", "next"}));
}

}  // namespace

// How names are shown in a line: safely, as a terminal may show them, or as listed, for scripts.
#include "platform/path.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct ShownCase {
  const char* what;
  std::string name;
  std::string safely;
  std::string as_listed;
};

TEST(ShownInALine, EveryControlCharacterAndStrayByteIsHiddenOnlyWhereSafetyAsks) {
  const ShownCase cases[] = {
      {"plain ASCII", "photo 1.jpg", "photo 1.jpg", "photo 1.jpg"},
      {"letters beyond ASCII",
       "zdj\xc4\x99"
       "cie \xe5\x86\x99\xf0\x9f\x93\xb7.jpg",
       "zdj\xc4\x99"
       "cie \xe5\x86\x99\xf0\x9f\x93\xb7.jpg",
       "zdj\xc4\x99"
       "cie \xe5\x86\x99\xf0\x9f\x93\xb7.jpg"},
      {"escape sequence", "e\x1b[2Jx.jpg", "e?[2Jx.jpg", "e\x1b[2Jx.jpg"},
      {"bell and tab", "b\a\t.jpg", "b??.jpg", "b\a\t.jpg"},
      {"DEL", "d\x7f.jpg", "d?.jpg", "d\x7f.jpg"},
      {"C1 next line and CSI, one mark each", "\xc2\x85x\xc2\x9b.jpg", "?x?.jpg",
       "\xc2\x85x\xc2\x9b.jpg"},
      {"first character past C1", "\xc2\xa0.jpg", "\xc2\xa0.jpg", "\xc2\xa0.jpg"},
      {"lone CSI byte",
       "a\x9b"
       "1m.jpg",
       "a?1m.jpg",
       "a\x9b"
       "1m.jpg"},
      {"line breaks, hidden either way", "a\nb\rc", "a?b?c", "a?b?c"},
      {"overlong slash", "\xc0\xaf.jpg", "??.jpg", "\xc0\xaf.jpg"},
      {"overlong NUL of three bytes", "\xe0\x80\x80", "???", "\xe0\x80\x80"},
      {"surrogate", "\xed\xa0\x80", "???", "\xed\xa0\x80"},
      {"past U+10FFFF", "\xf4\x90\x80\x80", "????", "\xf4\x90\x80\x80"},
      {"character cut short at the end", "x\xe5\x86", "x??", "x\xe5\x86"},
      {"character cut short by ASCII", "\xe5\x86x", "??x", "\xe5\x86x"},
      {"Latin-1 byte", "caf\xe9.jpg", "caf?.jpg", "caf\xe9.jpg"},
  };
  for (const ShownCase& c : cases) {
    EXPECT_EQ(shown_in_a_line(c.name, Shown::kSafely), c.safely) << c.what;
    EXPECT_EQ(shown_in_a_line(c.name, Shown::kAsListed), c.as_listed) << c.what;
  }
}

}  // namespace

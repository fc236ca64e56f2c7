// Reading OpenCV's printed complaints into one line of the library's own words.
#include <gtest/gtest.h>

#include <string>

#include "planes/library_messages.h"

namespace {

using Stage = LoaderComplaint::Stage;

struct ComplaintCase {
  const char* label;
  const char* printed;
  Stage stage;
  const char* reason;
};

void PrintTo(const ComplaintCase& c, std::ostream* os) { *os << c.label; }

class LoaderComplaintText : public testing::TestWithParam<ComplaintCase> {};

TEST_P(LoaderComplaintText, KeepsTheReasonAndDropsTheSourceLocation) {
  const ComplaintCase& c = GetParam();
  const LoaderComplaint complaint = loader_complaint(c.printed);
  EXPECT_EQ(complaint.stage, c.stage);
  EXPECT_EQ(complaint.reason, c.reason);
}

const ComplaintCase kComplaintCases[] = {
    {"one_line",
     "imread_('x.tif'): can't read header: OpenCV(4.6.0) "
     "./modules/imgcodecs/src/grfmt_tiff.cpp:353:"
     " error: (-2:Unspecified error) Invalid bitsperpixel value read from TIFF header! Must be 1,"
     " 8 or 16. in function 'readHeader'\n\n",
     Stage::kHeader, "Invalid bitsperpixel value read from TIFF header! Must be 1, 8 or 16"},
    {"check_without_message",
     "imread_('x.tif'): can't read header: OpenCV(4.6.0) ./grfmt_tiff.cpp:319: error: "
     "(-2:Unspecified error) in function 'virtual bool cv::TiffDecoder::readHeader()'\n"
     "> :\n>     'sample_format == SAMPLEFORMAT_UINT'\n> where\n>     '(int)sample_format' is "
     "4\n\n",
     Stage::kHeader, "'sample_format == SAMPLEFORMAT_UINT' where '(int)sample_format' is 4"},
    {"check_with_message",
     "imread_('x.tif'): can't read data: OpenCV(4.6.0) ./grfmt_tiff.cpp:700: error: "
     "(-215:Assertion failed) in function 'readData'\n"
     "> Unsupported depth (expected: 'depth == 0'), where\n>     'depth' is 5\n",
     Stage::kData, "Unsupported depth (expected: 'depth == 0'), where 'depth' is 5"},
    // A check whose expression ends in its authors' message is told by that message alone.
    {"check_ending_in_its_message",
     "imread_('x.tif'): can't read data: OpenCV(4.6.0) ./grfmt_tiff.cpp:891: error: "
     "(-215:Assertion failed) (int)tile_width0 > 0 && (int)tile_width0 <= TILE_MAX_WIDTH && "
     "\"TIFF tile size is too large: >= 1Gb\" in function 'readData'\n",
     Stage::kData, "TIFF tile size is too large: >= 1Gb"},
    {"unknown_exception", "imread_('x.jpg'): can't read header: unknown exception\n",
     Stage::kHeader, "unknown exception"},
    {"no_complaint", "Corrupt JPEG data: 3 extraneous bytes before marker 0xd9\n", Stage::kNone,
     ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, LoaderComplaintText, testing::ValuesIn(kComplaintCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(PrintedLines, TrimsAndDropsEmptyLines) {
  EXPECT_EQ(printed_lines("  Premature end of JPEG file\r\n\n second \n"),
            (std::vector<std::string>{"Premature end of JPEG file", "second"}));
}

}  // namespace

// What the built program makes of TIFFs of every kind of sample, written with libtiff: which it
// splits into planes and which it refuses, in what words. The image library loads every TIFF as
// eight-bit colour through libtiff's RGBA reader; where that reader takes no such samples and
// the library says nothing of it, planesplit names the kind from the TIFF's own directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <opencv2/core.hpp>
#include <string>
#include <utility>
#include <vector>

#include "support/compressed_tiffs.h"
#include "support/images.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace {

// Which colours a row of the table stands for.
enum Colours : unsigned {
  kGrey = 1,
  kRgb = 2,
  kRgba = 4,
  kPalette = 8,
  kNotPalette = kGrey | kRgb | kRgba
};

constexpr struct {
  Colours colours;
  TiffColour colour;
  const char* name;
} kColours[] = {{kGrey, TiffColour::kGrey, "grey"},
                {kRgb, TiffColour::kRgb, "rgb"},
                {kRgba, TiffColour::kRgba, "rgba"},
                {kPalette, TiffColour::kPalette, "palette"}};

constexpr TiffSampleFormat kUnsigned = TiffSampleFormat::kUnsigned,
                           kSigned = TiffSampleFormat::kSigned,
                           kFloat = TiffSampleFormat::kFloatingPoint;

const char* format_name(TiffSampleFormat format) {
  return format == kUnsigned ? "uint" : format == kSigned ? "int" : "float";
}

struct Kinds {
  int bits;
  TiffSampleFormat format;
  unsigned colours;
  std::string outcome;  // What follows "cannot load: ", or nothing for a TIFF that is split.
};

const std::string kSplit;
const std::string kRefusedHeader = "the image library does not read this kind of image: ";
const std::string kBitsRefused =
    kRefusedHeader +
    "Invalid bitsperpixel value read from TIFF header! Must be 1, 8, 10, 12, 14, 16, 32 or 64";
const std::string kNotRead = "the image library does not read ";

// A TIFF of each colour a row names is written and split. Signed samples are split as their
// bits read unsigned: the image's brighter half, negative as written, comes out bright all the
// same.
const std::vector<Kinds>& kinds() {
  static const std::vector<Kinds> table{
      {1, kUnsigned, kGrey, kSplit},
      {1, kUnsigned, kRgb | kRgba, kNotRead + "RGB TIFFs of 1-bit unsigned integer samples"},
      {2, kUnsigned, kNotPalette, kBitsRefused},
      {4, kUnsigned, kNotPalette, kBitsRefused},
      {6, kUnsigned, kNotPalette, kBitsRefused},
      {8, kUnsigned, kNotPalette, kSplit},
      {8, kSigned, kNotPalette, kSplit},
      {10, kUnsigned, kNotPalette, kNotRead + "TIFFs of 10-bit unsigned integer samples"},
      {12, kUnsigned, kNotPalette, kNotRead + "TIFFs of 12-bit unsigned integer samples"},
      {12, kSigned, kNotPalette, kNotRead + "TIFFs of 12-bit signed integer samples"},
      {14, kUnsigned, kNotPalette, kNotRead + "TIFFs of 14-bit unsigned integer samples"},
      {16, kUnsigned, kNotPalette, kSplit},
      {16, kSigned, kNotPalette, kSplit},
      {16, kFloat, kNotPalette,
       kRefusedHeader + "'sample_format == SAMPLEFORMAT_UINT || sample_format == "
                        "SAMPLEFORMAT_INT' where '(int)sample_format' is 3"},
      {24, kUnsigned, kNotPalette, kBitsRefused},
      {32, kUnsigned, kNotPalette,
       kRefusedHeader + "'sample_format == SAMPLEFORMAT_IEEEFP || sample_format == "
                        "SAMPLEFORMAT_INT' where '(int)sample_format' is 1"},
      {32, kSigned, kNotPalette, kNotRead + "TIFFs of 32-bit signed integer samples"},
      {32, kFloat, kNotPalette, kNotRead + "TIFFs of 32-bit floating-point samples"},
      {64, kUnsigned, kNotPalette,
       kRefusedHeader + "(expected: '(int)sample_format == SAMPLEFORMAT_IEEEFP'), where "
                        "'(int)sample_format' is 1 must be equal to 'SAMPLEFORMAT_IEEEFP' is 3"},
      {64, kSigned, kNotPalette,
       kRefusedHeader + "(expected: '(int)sample_format == SAMPLEFORMAT_IEEEFP'), where "
                        "'(int)sample_format' is 2 must be equal to 'SAMPLEFORMAT_IEEEFP' is 3"},
      {64, kFloat, kNotPalette, kNotRead + "TIFFs of 64-bit floating-point samples"},
      {1, kUnsigned, kPalette, kSplit},
      {4, kUnsigned, kPalette, kBitsRefused},
      {8, kUnsigned, kPalette, kSplit},
      {16, kUnsigned, kPalette, kNotRead + "palette TIFFs of 16-bit unsigned integer samples"},
  };
  return table;
}

struct Written {
  std::string name;
  cv::Mat held;  // Eight-bit blue-green-red.
  const std::string* outcome;
};

// Every plane file of `written` holds its channel exactly.
void expect_planes(const TempFolder& folder, const Written& written) {
  const std::pair<const char*, int> planes[] = {{"R_", 2}, {"G_", 1}, {"B_", 0}};
  for (const auto& [prefix, channel] : planes) {
    const cv::Mat plane = read_stored(folder / (prefix + written.name));
    ASSERT_FALSE(plane.empty()) << prefix << written.name;
    cv::Mat expected;
    cv::extractChannel(written.held, expected, channel);
    ASSERT_EQ(plane.size(), expected.size()) << prefix << written.name;
    EXPECT_EQ(plane.type(), CV_8UC1) << prefix << written.name;
    EXPECT_EQ(largest_difference(plane, expected), 0) << prefix << written.name;
  }
}

TEST(TiffKinds, EachKindOfSampleIsSplitOrRefusedInWordsThatNameIt) {
  TempFolder folder;
  const cv::Mat image = patterned_image(24, 16);
  std::vector<Written> written;
  for (const Kinds& row : kinds()) {
    for (const auto& colour : kColours) {
      if ((row.colours & colour.colours) == 0) continue;
      const std::string name = std::string(colour.name) + "-" + format_name(row.format) +
                               std::to_string(row.bits) + ".tif";
      const TiffSampleKind kind{row.bits, row.format, colour.colour};
      written.push_back({name, write_tiff_of_kind(folder / name, image, kind), &row.outcome});
    }
  }

  const ProgramRun run = run_planesplit(folder.path());
  EXPECT_EQ(run.status, 1);
  std::size_t refused = 0;
  for (const Written& tiff : written) {
    if (tiff.outcome->empty()) {
      expect_planes(folder, tiff);
      continue;
    }
    ++refused;
    const std::string line = "planesplit: " + tiff.name + ": cannot load: " + *tiff.outcome + "\n";
    EXPECT_NE(run.err.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(static_cast<std::size_t>(std::count(run.err.begin(), run.err.end(), '\n')), refused)
      << run.err;
}

}  // namespace

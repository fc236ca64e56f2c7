// What the built program says on its standard streams: the image library's own text only ever
// inside planesplit's whole lines, naming the file, under any --jobs; and output that cannot be
// written is an error.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/images.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

bool starts_with(const std::string& text, const std::string& prefix) {
  return text.rfind(prefix, 0) == 0;
}

// Images of kinds the library refuses or warns about, among enough good ones that several
// workers are busy at once.
void make_troublesome_folder(const TempFolder& folder) {
  const std::string jpeg = encoded(patterned_image(96, 64), ".jpg");
  write_file(folder / "damaged.jpg", with_damaged_scan(jpeg));
  write_file(folder / "grey4.tif", grey_tiff(8, 8, 4, true));
  write_file(folder / "nophotometric.tif", grey_tiff(8, 8, 8, false));
  for (int i = 0; i < 8; ++i) write_file(folder / ("good" + std::to_string(i) + ".jpg"), jpeg);
}

TEST(HonestOutput, LibraryTextArrivesOnlyInsideOurOwnLinesUnderAnyJobs) {
  const std::string refused = ": cannot load: the image library does not read this kind of image: ";
  for (const char* jobs : {"1", "4", "4", "4"}) {
    TempFolder folder;
    make_troublesome_folder(folder);
    const ProgramRun run = run_planesplit(folder.path(), with_arguments({"--jobs", jobs}));
    EXPECT_EQ(run.status, 1) << "two images were refused";
    const std::vector<std::string> lines = sorted_lines(run.err);
    ASSERT_EQ(lines.size(), 3u) << run.err;
    // A scan damaged in the middle still decodes: a warning, and the planes are written.
    EXPECT_TRUE(starts_with(lines[0], "planesplit: damaged.jpg: warning: Corrupt JPEG data: "))
        << lines[0];
    EXPECT_TRUE(starts_with(lines[1], "planesplit: grey4.tif" + refused + "Invalid bitsperpixel"))
        << lines[1];
    EXPECT_TRUE(starts_with(lines[2], "planesplit: nophotometric.tif" + refused)) << lines[2];
    EXPECT_NE(lines[2].find("PHOTOMETRIC"), std::string::npos) << lines[2];
    EXPECT_TRUE(is_whole_jpeg(folder / "B_damaged.jpg"));
    EXPECT_TRUE(is_whole_jpeg(folder / "B_good7.jpg"));
  }
}

TEST(HonestOutput, AWarningAloneLeavesTheStatusAtZero) {
  TempFolder folder;
  write_file(folder / "damaged.jpg", with_damaged_scan(encoded(patterned_image(96, 64), ".jpg")));
  const ProgramRun run = run_planesplit(folder.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(starts_with(run.err, "planesplit: damaged.jpg: warning: ")) << run.err;
}

TEST(HonestOutput, StandardOutputThatCannotBeWrittenFailsTheRun) {
  TempFolder folder;
  save_image(folder / "photo.jpg", patterned_image(16, 16));
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, {"--jobs", "2"}, {"--help"}, {"--version"}}) {
    RunSettings full_device = with_arguments(arguments);
    full_device.out_file = "/dev/full";
    const ProgramRun run = run_planesplit(folder.path(), full_device);
    EXPECT_EQ(run.status, 1) << testing::PrintToString(arguments);
    EXPECT_EQ(run.err, "planesplit: standard output: write error: No space left on device\n");
  }
  EXPECT_FALSE(fs::exists(folder / "R_photo.jpg")) << "nothing is split unannounced";
}

// Names that would move a terminal's cursor, ring its bell or start a control sequence reach a
// terminal as '?', and a script reading a pipe byte for byte; standard error shows them safely
// wherever it goes, and a line break never splits a line. Each file is no image, so that its
// name is told on standard error too.
TEST(HonestOutput, NamesReachATerminalSafelyAndAScriptAsListed) {
  struct Name {
    std::string listed, safely;
  };
  const Name names[] = {
      {"e\x1b[2Jx.jpg", "e?[2Jx.jpg"}, {"bell\a.jpg", "bell?.jpg"},
      {"del\x7f.jpg", "del?.jpg"},     {"next\xc2\x85.jpg", "next?.jpg"},
      {"csi\xc2\x9b.jpg", "csi?.jpg"}, {"lone\x9b.jpg", "lone?.jpg"},
  };
  TempFolder top;
  const std::string folder = "line\nbreak";
  fs::create_directory(top / folder);
  for (const Name& name : names) write_file(top / folder / name.listed, "no image");
  for (const bool terminal : {false, true}) {
    RunSettings settings = with_arguments({folder});
    settings.out_on_a_terminal = terminal;
    const ProgramRun run = run_planesplit(top.path(), settings);
    EXPECT_EQ(run.status, 1);
    std::vector<std::string> out, err;
    for (const Name& name : names) {
      out.push_back("Mam tu taki obraz: line?break/" + (terminal ? name.safely : name.listed));
      err.push_back("planesplit: line?break/" + name.safely +
                    ": cannot load: not a decodable image");
    }
    std::sort(out.begin(), out.end());
    std::sort(err.begin(), err.end());
    EXPECT_EQ(sorted_lines(run.out), out) << (terminal ? "on a terminal" : "in a pipe");
    EXPECT_EQ(sorted_lines(run.err), err) << (terminal ? "on a terminal" : "in a pipe");
  }
}

}  // namespace

// Images that another program changes while the run reads them, as a sync client, a download
// being rewritten or a second program does: the run gives the planes of the file as it was, or
// reports the image, and never planes made of bytes the file did not hold. And what an image's
// header alone refuses is refused before any of its data is read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/compressed_tiffs.h"
#include "support/images.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

bool has_planes(const TempFolder& folder, const std::string& name) {
  for (const char* prefix : {"R_", "G_", "B_"}) {
    if (fs::exists(folder / (prefix + name))) return true;
  }
  return false;
}

// Cut short at the run's first read past its first page, while planesplit weighs or copies it,
// or, where no copy can be written (a file-size limit below its size), when the image library
// opens the file itself: the image is reported, it gets no planes, and the image after it is
// split.
TEST(ChangingFiles, AFileCutWhileItIsReadIsReportedWithoutPlanes) {
  if (!kRunsCanChangeFiles) GTEST_SKIP() << "a static program takes no preloaded library";
  // Large enough to be read in more than one piece.
  const cv::Mat image = noise_image(600, 400);
  const std::string jpeg = encoded(image, ".jpg");
  constexpr std::uint64_t kPastFirstPage = 4096;
  const struct {
    const char* name;
    TiffLayout layout;  // For a TIFF.
    std::string jpeg;   // For a JPEG.
    std::optional<std::uint64_t> past = kPastFirstPage;
    std::optional<long> file_size_limit = std::nullopt;
  } cases[] = {
      {"strips.tif", {0, kUncompressedTiff}, ""},
      {"tiles.tif", {16, kUncompressedTiff}, ""},
      {"lzw.tif", {0, kLzwTiff}, ""},
      {"photo.jpg", {}, jpeg},
      {"without_end.jpg", {}, jpeg.substr(0, jpeg.size() * 2 / 3)},
      {"no_room_for_a_copy.jpg", {}, jpeg, std::nullopt, 4096},
  };
  for (const auto& c : cases) {
    TempFolder folder;
    const fs::path file = folder / c.name;
    if (c.jpeg.empty()) {
      write_laid_out_tiff(file, image, c.layout);
    } else {
      write_file(file, c.jpeg);
    }
    save_image(folder / "z_after.jpg", patterned_image(16, 16));
    RunSettings settings;
    settings.change = FileChange{c.name, c.past, std::to_string(fs::file_size(file) / 2)};
    settings.file_size_limit = c.file_size_limit;

    const ProgramRun run = run_planesplit(folder.path(), settings);
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_EQ(run.err,
              "planesplit: " + std::string(c.name) + ": cannot load: changed while it was read\n")
        << c.name;
    EXPECT_FALSE(has_planes(folder, c.name)) << c.name;
    EXPECT_TRUE(is_whole_jpeg(folder / "G_z_after.jpg")) << c.name;
  }
}

// The image library reads a copy of the file that was opened and weighed: a FIFO put in its name
// meanwhile holds nothing up, and the planes are the file's, with /proc or without.
TEST(ChangingFiles, ANameTakenByAFifoAfterTheFileWasOpenedHoldsNothingUp) {
  if (!kRunsCanChangeFiles) GTEST_SKIP() << "a static program takes no preloaded library";
  const cv::Mat image = patterned_image(64, 48);
  for (const bool with_proc : {true, false}) {
    if (!with_proc && (!kRunsCanLackProc || geteuid() != 0)) continue;
    for (const char* name : {"photo.jpg", "photo.tif"}) {
      TempFolder folder;
      save_image(folder / name, image);
      const cv::Mat stored = read_stored(folder / name);
      RunSettings settings;
      settings.change = FileChange{name, 0, "fifo"};
      settings.without_proc = !with_proc;

      const ProgramRun run = run_planesplit(folder.path(), settings);
      if (run.status == 125) GTEST_SKIP() << "no mount namespace can be made here";
      const std::string context = std::string(name) + (with_proc ? "" : ", without /proc");
      EXPECT_EQ(run.status, 0) << context << run.err;
      std::vector<cv::Mat> channels;
      cv::split(stored, channels);
      // A JPEG's plane is encoded anew, which changes its samples a little.
      const double tolerance = std::string(name) == "photo.tif" ? 0 : 10;
      EXPECT_LE(largest_difference(read_stored(folder / ("G_" + std::string(name))), channels[1]),
                tolerance)
          << context;
    }
  }
}

// An image over one of the image library's limits is refused from its header: not a byte of its
// pixels is read, which would cut this file short.
TEST(ChangingFiles, AnImageOverThePixelLimitsIsRefusedBeforeItsPixelsAreRead) {
  if (!kRunsCanChangeFiles) GTEST_SKIP() << "a static program takes no preloaded library";
  const std::string tiff = grey_tiff(600, 500, 8, true);
  const std::pair<const char*, const char*> limits[][2] = {
      {{"OPENCV_IO_MAX_IMAGE_PIXELS", "100000"},
       {"the 100000", "the image library takes (OPENCV_IO_MAX_IMAGE_PIXELS)"}},
      {{"OPENCV_IO_MAX_IMAGE_WIDTH", "599"},
       {"the 599", "a row the image library takes (OPENCV_IO_MAX_IMAGE_WIDTH)"}},
      {{"OPENCV_IO_MAX_IMAGE_HEIGHT", "499"},
       {"the 499", "rows the image library takes (OPENCV_IO_MAX_IMAGE_HEIGHT)"}},
  };
  for (const auto& [variable, words] : limits) {
    TempFolder folder;
    write_file(folder / "large.tif", tiff);
    RunSettings settings;
    settings.environment = {{variable.first, variable.second}};
    // Its pixels follow its one directory.
    settings.change = FileChange{"large.tif", tiff.size() - 600 * 500, "100"};

    const ProgramRun run = run_planesplit(folder.path(), settings);
    EXPECT_EQ(run.status, 1) << variable.first;
    EXPECT_EQ(run.err,
              "planesplit: large.tif: cannot load: refused: its 600 \u00d7 500 pixels are "
              "more than " +
                  std::string(words.first) + " " + words.second + "\n");
    EXPECT_EQ(fs::file_size(folder / "large.tif"), tiff.size()) << variable.first;
  }
}

}  // namespace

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

// Cut short at the run's first read past the header (while planesplit weighs or copies it), or
// when the image library opens a JPEG it reads where it lies: the image is reported, it gets no
// planes, and the image after it is split.
TEST(ChangingFiles, AFileCutWhileItIsReadIsReportedWithoutPlanes) {
  if (!kRunsCanChangeFiles) GTEST_SKIP() << "a static program takes no preloaded library";
  // Large enough to be read in more than one piece.
  const cv::Mat image = noise_image(600, 400);
  const std::string jpeg = encoded(image, ".jpg");
  const struct {
    const char* name;
    TiffLayout layout;  // For a TIFF.
    std::string jpeg;   // For a JPEG.
    std::optional<std::uint64_t> past;
  } cases[] = {
      {"strips.tif", {0, kUncompressedTiff}, "", 4096},
      {"tiles.tif", {16, kUncompressedTiff}, "", 4096},
      {"lzw.tif", {0, kLzwTiff}, "", 4096},
      {"in_place.jpg", {}, jpeg, std::nullopt},
      {"without_end.jpg", {}, jpeg.substr(0, jpeg.size() * 2 / 3), 4096},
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

    const ProgramRun run = run_planesplit(folder.path(), settings);
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_EQ(run.err,
              "planesplit: " + std::string(c.name) + ": cannot load: changed while it was read\n")
        << c.name;
    EXPECT_FALSE(has_planes(folder, c.name)) << c.name;
    EXPECT_TRUE(is_whole_jpeg(folder / "G_z_after.jpg")) << c.name;
  }
}

// The image library reads the file that was opened and weighed, through its descriptor: a FIFO
// put in its name meanwhile holds nothing up, and the planes are the file's. Without /proc the
// file is copied, never opened again by its name.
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

// An image over the image library's pixel limit is refused from its header: not a byte of its
// pixels is read, which would cut this file short.
TEST(ChangingFiles, AnImageOverThePixelLimitIsRefusedBeforeItsPixelsAreRead) {
  if (!kRunsCanChangeFiles) GTEST_SKIP() << "a static program takes no preloaded library";
  TempFolder folder;
  const std::string tiff = grey_tiff(600, 600, 8, true);
  write_file(folder / "large.tif", tiff);
  RunSettings settings;
  settings.environment = {{"OPENCV_IO_MAX_IMAGE_PIXELS", "100000"}};
  // Its pixels follow its one directory.
  settings.change = FileChange{"large.tif", tiff.size() - 600 * 600, "100"};

  const ProgramRun run = run_planesplit(folder.path(), settings);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "planesplit: large.tif: cannot load: refused: its 600 \u00d7 600 pixels are more than "
            "the 100000 the image library takes (OPENCV_IO_MAX_IMAGE_PIXELS)\n");
  EXPECT_EQ(fs::file_size(folder / "large.tif"), tiff.size());
}

}  // namespace

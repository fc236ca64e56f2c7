// One image gives one result. The image library is handed every image as a file to open by name,
// whichever road the copy takes: a file in memory, a hidden temporary where /proc is missing, or
// the image's own file where a file-size limit leaves no room for a copy; every road gives the
// same planes, statuses and messages. And a TIFF's Orientation turns its planes alike whether its
// pixels are stored in strips or in tiles.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/compressed_tiffs.h"
#include "support/images.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Every file in `folder` by name, but the listing, whose times are the copy's own.
std::map<std::string, std::string> files_in(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name != "images.txt") files[name] = read_file(entry.path());
  }
  return files;
}

// The names of the files that `a` and `b` do not hold alike.
std::vector<std::string> differences(const std::map<std::string, std::string>& a,
                                     const std::map<std::string, std::string>& b) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : a) {
    if (b.count(name) == 0 || b.at(name) != bytes) names.push_back(name);
  }
  for (const auto& [name, bytes] : b) {
    if (a.count(name) == 0) names.push_back(name);
  }
  return names;
}

struct Split {
  ProgramRun run;
  std::map<std::string, std::string> files;
};

Split split_a_copy(const fs::path& images, const RunSettings& settings) {
  const TempFolder folder;
  fs::copy(images, folder.path(), fs::copy_options::recursive);
  Split split{run_planesplit(folder.path(), settings), {}};
  split.files = files_in(folder.path());
  return split;
}

// The size of the largest file in `files` that `but` does not hold.
std::size_t largest_file(const std::map<std::string, std::string>& files,
                         const std::map<std::string, std::string>& but = {}) {
  std::size_t largest = 0;
  for (const auto& [name, bytes] : files) {
    if (but.count(name) == 0) largest = std::max(largest, bytes.size());
  }
  return largest;
}

TEST(OneRoad, EveryRoadGivesTheSamePlanesStatusAndMessages) {
  TempFolder images;
  write_images_for_every_road(images.path(), "");
  const std::map<std::string, std::string> sources = files_in(images.path());
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, std::vector<std::string>{"--keep-depth"}}) {
    const std::string options = arguments.empty() ? "" : " " + arguments.front();
    const Split ordinary = split_a_copy(images.path(), with_arguments(arguments));
    EXPECT_NE(ordinary.run.err, "") << "the cut JPEG's warning";

    RunSettings without_proc = with_arguments(arguments);
    without_proc.without_proc = true;
    // Room for every file the run writes, and not for the copies of the larger images.
    RunSettings under_limit = with_arguments(arguments);
    under_limit.file_size_limit = static_cast<long>(largest_file(ordinary.files, sources));
    ASSERT_LT(*under_limit.file_size_limit, largest_file(sources));

    const struct {
      const char* name;
      RunSettings settings;
      bool possible;
    } roads[] = {{"without /proc", without_proc, kRunsCanLackProc && geteuid() == 0},
                 {"under a file-size limit", under_limit, true}};
    for (const auto& road : roads) {
      if (!road.possible) continue;
      const Split split = split_a_copy(images.path(), road.settings);
      if (split.run.status == 125) continue;  // No mount namespace can be made here.
      const std::string where = std::string(road.name) + options;
      EXPECT_EQ(split.run.status, ordinary.run.status) << where;
      EXPECT_EQ(split.run.out, ordinary.run.out) << where;
      EXPECT_EQ(split.run.err, ordinary.run.err) << where;
      EXPECT_EQ(differences(split.files, ordinary.files), std::vector<std::string>{}) << where;
    }
  }
}

enum Corner { kTopLeft, kTopRight, kBottomLeft, kBottomRight };

// The pixel at `corner` of `image`.
cv::Mat pixel_at(const cv::Mat& image, Corner corner) {
  const int row = corner == kBottomLeft || corner == kBottomRight ? image.rows - 1 : 0;
  const int column = corner == kTopRight || corner == kBottomRight ? image.cols - 1 : 0;
  return image(cv::Rect(column, row, 1, 1));
}

// Where a viewer shows the corners of an image stored with each Orientation, from the TIFF
// format's words for it ("row 0 lies at the right, column 0 at the top" for 6): the stored
// corner shown at the top left, top right, bottom left and bottom right. From 5 on, the rows are
// shown as columns.
constexpr Corner kShownCorners[9][4] = {
    {},
    {kTopLeft, kTopRight, kBottomLeft, kBottomRight},
    {kTopRight, kTopLeft, kBottomRight, kBottomLeft},
    {kBottomRight, kBottomLeft, kTopRight, kTopLeft},
    {kBottomLeft, kBottomRight, kTopLeft, kTopRight},
    {kTopLeft, kBottomLeft, kTopRight, kBottomRight},
    {kBottomLeft, kTopLeft, kBottomRight, kTopRight},
    {kBottomRight, kTopRight, kBottomLeft, kTopLeft},
    {kTopRight, kBottomRight, kTopLeft, kBottomLeft},
};

// `image` with each corner a grey of its own, so that every turn puts other values in them.
cv::Mat with_marked_corners(cv::Mat image) {
  const double greys[] = {10, 80, 150, 220};
  for (const Corner corner : {kTopLeft, kTopRight, kBottomLeft, kBottomRight}) {
    pixel_at(image, corner).setTo(cv::Scalar::all(greys[corner]));
  }
  return image;
}

TEST(OneImage, TiledTiffsAreTurnedByTheirOrientationAsStripedOnes) {
  const cv::Mat eight_bits = with_marked_corners(patterned_image(40, 24));
  cv::Mat sixteen_bits;
  eight_bits.convertTo(sixteen_bits, CV_16UC3, 257);
  for (const cv::Mat& image : {eight_bits, sixteen_bits}) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, std::vector<std::string>{"--keep-depth"}}) {
      TempFolder folder;
      for (int orientation = 1; orientation <= 8; ++orientation) {
        const std::string suffix = std::to_string(orientation) + ".tif";
        write_laid_out_tiff(folder / ("strips" + suffix), image,
                            {0, kUncompressedTiff, orientation});
        write_laid_out_tiff(folder / ("tiles" + suffix), image,
                            {16, kUncompressedTiff, orientation});
      }
      const ProgramRun run = run_planesplit(folder.path(), with_arguments(arguments));
      const std::string where = std::to_string(image.elemSize1() * 8) + "-bit" +
                                (arguments.empty() ? "" : " " + arguments.front());
      ASSERT_EQ(run.status, 0) << where << ": " << run.err;
      const cv::Mat upright = read_stored(folder / "R_strips1.tif");
      for (int orientation = 2; orientation <= 8; ++orientation) {
        const std::string suffix = std::to_string(orientation) + ".tif";
        const std::string context = where + ", orientation " + std::to_string(orientation);
        const cv::Mat shown = read_stored(folder / ("R_strips" + suffix));
        ASSERT_EQ(shown.size(), orientation >= 5 ? cv::Size(24, 40) : cv::Size(40, 24)) << context;
        for (const Corner corner : {kTopLeft, kTopRight, kBottomLeft, kBottomRight}) {
          EXPECT_EQ(largest_difference(pixel_at(shown, corner),
                                       pixel_at(upright, kShownCorners[orientation][corner])),
                    0)
              << context << ", corner " << corner;
        }
        EXPECT_TRUE(read_file(folder / ("R_tiles" + suffix)) ==
                    read_file(folder / ("R_strips" + suffix)))
            << context << ": tiles and strips differ";
      }
    }
  }
}

}  // namespace

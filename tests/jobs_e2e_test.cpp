// --jobs: a parallel run leaves the folder exactly as a one-by-one run does.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "support/images.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Every file but the listing, with its bytes.
std::map<std::string, std::string> contents_of(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name != "images.txt") files[name] = entry.is_directory() ? "<folder>" : read_file(entry);
  }
  return files;
}

// Fills `folder` with a dozen small images, one of them broken, and "R_x.jpg" beside "x.jpg"
// (a different image), so that splitting x.jpg too early would change what R_x.jpg yields.
void make_mixed_folder(const TempFolder& folder) {
  for (int i = 0; i < 12; ++i) {
    const std::string name = "img" + std::to_string(i) + (i % 2 ? ".jpg" : ".TIF");
    save_image(folder / name, patterned_image(40 + 8 * i, 30 + 4 * i));
  }
  save_image(folder / "x.jpg", patterned_image(64, 64));
  save_image(folder / "R_x.jpg", patterned_image(24, 24));
  write_file(folder / "broken.jpg", "not a JPEG");
}

TEST(Jobs, ParallelRunEndsLikeAOneByOneRun) {
  TempFolder one_by_one, parallel;
  make_mixed_folder(one_by_one);
  make_mixed_folder(parallel);

  const ProgramRun expected = run_planesplit(one_by_one.path(), with_arguments({"--jobs", "1"}));
  const ProgramRun run = run_planesplit(parallel.path(), with_arguments({"--jobs", "4"}));
  EXPECT_EQ(run.status, 1) << "the broken image fails the run";
  EXPECT_EQ(expected.status, 1);
  EXPECT_EQ(run.out, expected.out);
  EXPECT_EQ(run.err, "planesplit: broken.jpg: cannot load: not a decodable image\n");
  EXPECT_EQ(contents_of(parallel.path()), contents_of(one_by_one.path()));
  EXPECT_EQ(contents_of(parallel.path()).count("R_img11.jpg"), 1u) << "the others finished";
}

// "R_a.tif" is listed after "a.tif", whose red plane replaces it: the run reads the new plane,
// not the file that was there before, however the planes' flushes are grouped.
TEST(Jobs, ImageListedAfterTheImageWhosePlaneItIsReadsTheNewPlane) {
  // Every spelling of the option, as make and GNU parallel spell it too.
  for (const std::vector<std::string>& jobs :
       {std::vector<std::string>{"--jobs", "1"}, std::vector<std::string>{"--jobs=4"},
        std::vector<std::string>{"-j", "4"}, std::vector<std::string>{"-j3"}}) {
    TempFolder folder;
    save_image(folder / "a.tif", patterned_image(40, 30));
    save_image(folder / "R_a.tif", patterned_image(24, 24));

    const ProgramRun run = run_planesplit(folder.path(), with_arguments(jobs));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_stored(folder / "R_R_a.tif").size(), cv::Size(40, 30)) << jobs.back();
    EXPECT_EQ(
        largest_difference(read_stored(folder / "R_R_a.tif"), read_stored(folder / "R_a.tif")), 0)
        << jobs.back();
  }
}

TEST(Jobs, RejectsACountThatIsNotAWholeNumber) {
  TempFolder folder;
  for (const char* value : {"-1", "two", "", "100000"}) {
    const ProgramRun run = run_planesplit(folder.path(), with_arguments({"--jobs", value}));
    EXPECT_EQ(run.status, 2) << value;
    EXPECT_EQ(run.err.rfind("planesplit: --jobs takes a whole number", 0), 0u) << run.err;
  }
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--jobs"}, std::vector<std::string>{"--jobs=two"},
        std::vector<std::string>{"--jobs="}, std::vector<std::string>{"-j"},
        std::vector<std::string>{"-jtwo"}, std::vector<std::string>{"-j", "-1"}}) {
    EXPECT_EQ(run_planesplit(folder.path(), with_arguments(arguments)).status, 2) << arguments[0];
  }
  EXPECT_FALSE(fs::exists(folder / "images.txt"));
}

}  // namespace

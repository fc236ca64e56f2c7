// The built program under faults: killed part-way, writes failing, hostile folders, damaged
// images and awkward names. Whatever happens, no plane file is ever half-written, nothing
// outside the folder is touched, and the run reports what went wrong.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <opencv2/core.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "descriptor_budget.h"
#include "support/compressed_tiffs.h"
#include "support/images.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

bool is_plane_file(const std::string& name) {
  return name.rfind("R_", 0) == 0 || name.rfind("G_", 0) == 0 || name.rfind("B_", 0) == 0;
}

// Whether the folder's file system has files with no name, which a run killed outright does not
// leave behind.
bool has_unnamed_files(const TempFolder& folder) {
  const int fd = open(folder.path().c_str(), O_TMPFILE | O_WRONLY, 0600);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// Killed at any moment, a run leaves every plane file whole, and, where the folder has files with
// no name, no temporary either: with no earlier planes, every file is named only once whole.
TEST(Faults, KilledRunsLeaveOnlyWholePlaneFilesAndTheNextRunFinishes) {
  for (const int killed_after : {1, 2, 7, 13, 20}) {
    TempFolder folder;
    for (int i = 0; i < 20; ++i) {
      save_image(folder / ("photo" + std::to_string(i) + ".jpg"), patterned_image(640, 480));
    }
    RunSettings killed;
    killed.interrupt = Interruption{SIGKILL, killed_after};
    (void)run_planesplit(folder.path(), killed);
    if (has_unnamed_files(folder)) {
      EXPECT_EQ(temporaries_left(folder.path()), std::vector<std::string>{}) << killed_after;
    }
    for (const auto& entry : fs::directory_iterator(folder.path())) {
      if (is_plane_file(entry.path().filename().string())) {
        EXPECT_TRUE(is_whole_jpeg(entry.path())) << entry.path() << " after " << killed_after;
      }
    }

    const ProgramRun finishing = run_planesplit(folder.path());
    EXPECT_EQ(finishing.status, 0) << finishing.err;
    for (int i = 0; i < 20; ++i) {
      for (const char* prefix : {"R_", "G_", "B_"}) {
        EXPECT_TRUE(is_whole_jpeg(folder / (prefix + ("photo" + std::to_string(i) + ".jpg"))));
      }
    }
  }
}

// A run is stopped at several moments. Whatever the moment, the run ends by the signal and
// leaves no temporary behind; each moment also keeps what it must keep. What follows fills a
// folder for a moment and checks what it keeps.

// Twelve photos, then more announcements than a pipe of one page holds: a run no longer read
// cannot end by itself.
void fill_with_photos_and_announcements(const TempFolder& folder) {
  const std::string photo = encoded(noise_image(1024, 768), ".jpg");
  for (int i = 0; i < 12; ++i) write_file(folder / ("photo" + std::to_string(i) + ".jpg"), photo);
  for (int i = 0; i < 64; ++i) {
    write_file(folder / ("zz" + std::string(100, 'a') + std::to_string(i) + ".jpg"), "");
  }
}

void fill_with_three_photos_and_a_listing(const TempFolder& folder) {
  const std::string photo = encoded(patterned_image(64, 48), ".jpg");
  for (int i = 0; i < 3; ++i) write_file(folder / ("p" + std::to_string(i) + ".jpg"), photo);
  write_file(folder / "images.txt", "the earlier listing\n");
}

// In the group flush, the earlier B_ and G_ files (which fail to load) and the images are
// announced in name order, the flushing thread holds, and the first R_ file announced waits for
// the held plane of that name.
constexpr int kGroupImages = 20;
constexpr int kGroupHeldAfter = 3 * kGroupImages + 2;

std::string earlier_plane(const char* prefix, int image) {
  return std::string("earlier ") + prefix + "p" + std::to_string(image) + ".jpg";
}

void fill_with_images_and_earlier_planes(const TempFolder& folder) {
  const std::string photo = encoded(patterned_image(64, 48), ".jpg");
  for (int i = 0; i < kGroupImages; ++i) {
    const std::string name = "p" + std::to_string(i) + ".jpg";
    write_file(folder / name, photo);
    for (const char* prefix : {"R_", "G_", "B_"}) {
      write_file(folder / (prefix + name), earlier_plane(prefix, i));
    }
  }
}

void fill_with_sixty_photos(const TempFolder& folder) {
  const std::string photo = encoded(noise_image(320, 240), ".jpg");
  for (int i = 0; i < 60; ++i) write_file(folder / ("p" + std::to_string(i) + ".jpg"), photo);
}

using Kept = void (*)(const TempFolder& folder, const ProgramRun& run, const std::string& which);

void expect_whole_planes(const TempFolder& folder, const ProgramRun&, const std::string& which) {
  for (const auto& entry : fs::directory_iterator(folder.path())) {
    if (is_plane_file(entry.path().filename().string())) {
      EXPECT_TRUE(is_whole_jpeg(entry.path())) << entry.path() << ", " << which;
    }
  }
}

void expect_earlier_listing(const TempFolder& folder, const ProgramRun&, const std::string& which) {
  EXPECT_EQ(read_file(folder / "images.txt"), "the earlier listing\n") << which;
}

void expect_nothing_more(const TempFolder&, const ProgramRun&, const std::string&) {}

void expect_earlier_planes(const TempFolder& folder, const ProgramRun&, const std::string& which) {
  for (int i = 0; i < kGroupImages; ++i) {
    for (const char* prefix : {"R_", "G_", "B_"}) {
      const std::string name = prefix + ("p" + std::to_string(i) + ".jpg");
      EXPECT_EQ(read_file(folder / name), earlier_plane(prefix, i)) << name << ", " << which;
    }
  }
}

void expect_nothing_told(const TempFolder&, const ProgramRun& run, const std::string& which) {
  EXPECT_EQ(run.err, "") << which;
}

// When the signal comes: on how many jobs, after how many announcement lines, and whether /proc
// is empty, so that every file is a named temporary from the start.
struct Timing {
  const char* jobs;
  int after_lines;
  bool without_proc = false;
};

struct StopCase {
  const char* label;
  void (*fill)(const TempFolder& folder);
  int held_flush;  // The flush the run is held in, counted from the listing's; 0 for none.
  Kept kept;
  std::vector<int> signals;
  std::vector<Timing> timings;
};

void PrintTo(const StopCase& stop, std::ostream* os) { *os << stop.label; }

// Every signal whose default action ends a process, SIGKILL apart.
const std::vector<int> kEveryEndingSignal = {
    SIGINT,    SIGTERM, SIGHUP,  SIGPIPE, SIGQUIT, SIGUSR1,   SIGUSR2,      SIGALRM,
    SIGVTALRM, SIGPROF, SIGXCPU, SIGPWR,  SIGIO,   SIGSTKFLT, SIGTRAP,      SIGSYS,
    SIGABRT,   SIGSEGV, SIGBUS,  SIGILL,  SIGFPE,  SIGRTMIN,  SIGRTMIN + 1, SIGRTMAX};

const StopCase kStopCases[] = {
    // Splitting, one by one and on four workers: every plane file left is whole.
    {"splitting",
     fill_with_photos_and_announcements,
     0,
     expect_whole_planes,
     {SIGINT, SIGTERM, SIGHUP},
     {{"1", 1}, {"1", 6}, {"1", 12}, {"4", 1}, {"4", 6}, {"4", 12}}},
    // Held in the listing's flush, its temporary written: the earlier listing stays whole.
    {"listing_flush",
     fill_with_three_photos_and_a_listing,
     1,
     expect_earlier_listing,
     kEveryEndingSignal,
     {{"1", 1}}},
    // Held in a plane's flush; with four jobs, after four lines, a worker's.
    {"plane_flush",
     fill_with_three_photos_and_a_listing,
     2,
     expect_nothing_more,
     kEveryEndingSignal,
     {{"1", 2}, {"4", 4}}},
    // Held at the first plane's flush while the next images' files wait as one group: every
    // temporary of both groups goes, and every earlier plane file stays as it was. Killed
    // outright, where files can start with no name, the run leaves no temporary either.
    {"group_flush",
     fill_with_images_and_earlier_planes,
     2,
     expect_earlier_planes,
     {SIGTERM, SIGKILL},
     {{"1", kGroupHeldAfter},
      {"4", kGroupHeldAfter},
      {"1", kGroupHeldAfter, true},
      {"4", kGroupHeldAfter, true}}},
    // Many workers creating, writing and renaming temporaries: nothing the stopping made fail is
    // reported.
    {"busy_workers",
     fill_with_sixty_photos,
     0,
     expect_nothing_told,
     {SIGTERM, SIGINT, SIGQUIT},
     {{"8", 40}, {"256", 40}}},
};

class StoppedRun : public testing::TestWithParam<StopCase> {};

// Every signal that ends a run, at every moment and with any jobs: the run ends by it, leaves no
// temporary, and keeps what the moment keeps.
TEST_P(StoppedRun, EndsByItsSignalWithoutTemporaries) {
  const StopCase& stop = GetParam();
  if (stop.held_flush != 0 && !kRunsCanBeHeld) {
    GTEST_SKIP() << "a static program cannot be held in a flush";
  }
  for (const int signal_number : stop.signals) {
    for (const Timing& timing : stop.timings) {
      const std::string which = std::string(strsignal(signal_number)) + ", --jobs " + timing.jobs +
                                ", after line " + std::to_string(timing.after_lines) +
                                (timing.without_proc ? ", without /proc" : "");
      if (timing.without_proc && (!kRunsCanLackProc || geteuid() != 0)) continue;
      TempFolder folder;
      // A run killed outright cleans nothing: only files with no name leave nothing behind.
      if (signal_number == SIGKILL && (timing.without_proc || !has_unnamed_files(folder))) {
        continue;
      }
      stop.fill(folder);
      RunSettings settings = with_arguments({"--jobs", timing.jobs});
      settings.hold_from_flush = stop.held_flush;
      settings.without_proc = timing.without_proc;
      settings.interrupt = Interruption{signal_number, timing.after_lines};

      const ProgramRun run = run_planesplit(folder.path(), settings);
      if (timing.without_proc && run.status == 125) continue;  // No mount namespace here.
      EXPECT_EQ(run.status, 128 + signal_number) << which;
      EXPECT_EQ(temporaries_left(folder.path()), std::vector<std::string>{}) << which;
      stop.kept(folder, run, which);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Moments, StoppedRun, testing::ValuesIn(kStopCases),
                         [](const auto& info) { return std::string(info.param.label); });

// Standard output's reader going away, as `planesplit | head -1` does, ends the run by SIGPIPE
// the same way, with four jobs or one. The announcements of 600 images overfill the pipe the
// reader leaves, so the run is always still writing when it goes.
TEST(Faults, ReaderGoingAwayEndsTheRunBySigpipeWithoutTemporaries) {
  const std::string small = encoded(patterned_image(8, 8), ".jpg");
  for (const char* jobs : {"1", "4"}) {
    TempFolder folder;
    for (int i = 0; i < 600; ++i) write_file(folder / ("p" + std::to_string(i) + ".jpg"), small);
    RunSettings head = with_arguments({"--jobs", jobs});
    head.stop_reading_after_lines = 1;

    EXPECT_EQ(run_planesplit(folder.path(), head).status, 128 + SIGPIPE) << jobs;
    EXPECT_EQ(temporaries_left(folder.path()), std::vector<std::string>{}) << jobs;
  }
}

// Planes waiting for their flush keep their files open: under a low `ulimit -n`, or with
// descriptors left open by the run's parent, fewer wait (or none, each image then flushing its
// own), fewer images are split at once, and every image is still split.
TEST(Faults, FewDescriptorsAllowedStillSplitEveryImage) {
  const std::string photo = encoded(patterned_image(32, 24), ".jpg");
  const struct {
    long descriptors;
    int inherited;  // Left open by the run's parent, below the limit.
    const char* jobs;
  } limits[] = {{12, 0, "1"}, {40, 0, "1"},  {40, 0, "2"},
                {24, 0, "8"}, {40, 20, "1"}, {64, 40, "8"}};
  for (const auto& limit : limits) {
    TempFolder folder;
    for (int i = 0; i < 40; ++i) write_file(folder / ("p" + std::to_string(i) + ".jpg"), photo);
    RunSettings few = with_arguments({"--jobs", limit.jobs});
    few.descriptor_limit = limit.descriptors + kRuntimeDescriptors;
    few.inherited_descriptors = limit.inherited;
    const std::string which = "ulimit -n " + std::to_string(limit.descriptors) + ", " +
                              std::to_string(limit.inherited) + " inherited, --jobs " + limit.jobs;

    const ProgramRun run = run_planesplit(folder.path(), few);
    EXPECT_EQ(run.status, 0) << which;
    EXPECT_EQ(run.err, "") << which;
    for (int i = 0; i < 40; ++i) {
      EXPECT_TRUE(is_whole_jpeg(folder / ("B_p" + std::to_string(i) + ".jpg")))
          << i << ", " << which;
    }
  }
}

// Below the three descriptors one split needs, every image fails, and says why: the library's
// test of a file's kind cannot open it either, which is no sign of a file it does not read.
TEST(Faults, TooFewDescriptorsForOneSplitAreToldAsSuch) {
  if (kRuntimeDescriptors != 0) {
    GTEST_SKIP() << "the sanitizers' run-time library takes the last descriptors for its own";
  }
  TempFolder folder;
  const cv::Mat image = patterned_image(32, 24);
  write_file(folder / "photo.jpg", encoded(image, ".jpg"));
  write_file(folder / "png.jpg", encoded(image, ".png"));  // Its kind the library tells.
  save_image(folder / "scan.tif", image);
  for (const long free : {1, 2}) {
    RunSettings few;
    few.descriptor_limit = 3 + free;
    const ProgramRun run = run_planesplit(folder.path(), few);
    EXPECT_EQ(run.status, 1) << free;
    EXPECT_EQ(run.err,
              "planesplit: photo.jpg: cannot load: Too many open files\n"
              "planesplit: png.jpg: cannot load: Too many open files\n"
              "planesplit: scan.tif: cannot load: Too many open files\n")
        << free;
    EXPECT_FALSE(fs::exists(folder / "R_png.jpg")) << free;
  }
}

// The run shares out its descriptors by what each split and the flushing thread are counted to
// open: under exactly the limit those counts ask for, every road of every image splits, so a
// road that opens one descriptor more than counted fails here.
TEST(Faults, EveryRoadSplitsUnderTheLimitItsDescriptorsAreCountedFor) {
  constexpr int kImages = 12;
  const auto image_name = [](int i, const char* extension) {
    return "p" + std::to_string(i) + extension;
  };
  constexpr long kStandardStreams = 3;
  const struct {
    unsigned jobs;
    std::size_t for_flushing;
  } shares[] = {{1, 0},
                {1, GroupFlusher::kLeastDescriptors},
                {2, GroupFlusher::kLeastDescriptors},
                {3, descriptor_budget::kMostForFlushing}};
  for (const bool with_proc : {true, false}) {
    if (!with_proc && (!kRunsCanLackProc || geteuid() != 0)) continue;
    for (const auto& share : shares) {
      TempFolder folder;
      for (int i = 0; i < kImages; ++i) {
        const cv::Mat image = noise_image(64 + i, 48);
        save_image(folder / image_name(i, ".jpg"), image);
        save_image(folder / image_name(i, ".tif"), image);
      }
      const long limit =
          kStandardStreams + kRuntimeDescriptors +
          static_cast<long>(descriptor_budget::kPerSplit * share.jobs + share.for_flushing);
      RunSettings settings = with_arguments({"--jobs", std::to_string(share.jobs)});
      settings.descriptor_limit = limit;
      settings.without_proc = !with_proc;
      const std::string which = "ulimit -n " + std::to_string(limit) + ", --jobs " +
                                std::to_string(share.jobs) + (with_proc ? "" : ", without /proc");

      const ProgramRun run = run_planesplit(folder.path(), settings);
      if (run.status == 125) continue;  // No mount namespace can be made here.
      EXPECT_EQ(run.status, 0) << which;
      EXPECT_EQ(run.err, "") << which;
      for (int i = 0; i < kImages; ++i) {
        for (const char* extension : {".jpg", ".tif"}) {
          for (const char* prefix : {"R_", "G_", "B_"}) {
            const std::string plane = prefix + image_name(i, extension);
            EXPECT_EQ(read_stored(folder / plane).cols, 64 + i) << plane << ", " << which;
          }
        }
      }
    }
  }
}

// A soft descriptor limit below the hard one, as many systems set it, is raised to the hard one
// as the run starts: with the descriptors a parent left open it would leave none for the images.
TEST(Faults, ASoftDescriptorLimitIsRaisedToTheHardOne) {
  TempFolder folder;
  const std::string photo = encoded(patterned_image(32, 24), ".jpg");
  for (int i = 0; i < 4; ++i) write_file(folder / ("p" + std::to_string(i) + ".jpg"), photo);
  RunSettings low = with_arguments({"--jobs", "4"});
  low.descriptor_limit = 256;
  low.descriptor_soft_limit = 16;
  low.inherited_descriptors = 9;
  std::string limits;
  low.meanwhile = {
      1, [&limits](int pid) { limits = read_file("/proc/" + std::to_string(pid) + "/limits"); }};
  const ProgramRun run = run_planesplit(folder.path(), low);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(limits.find("Max open files            256                  256"), std::string::npos)
      << limits;
}

TEST(Faults, WritesFailingPartWayKeepEarlierFilesAndLeaveNoTemporary) {
  TempFolder folder;
  save_image(folder / "noise.tif", noise_image(100, 100));  // Planes of 10 KB and more.
  const cv::Mat earlier(2, 2, CV_8UC1, cv::Scalar(7));
  save_image(folder / "R_noise.tif", earlier);

  RunSettings full_disk;
  full_disk.file_size_limit = 4096;
  const ProgramRun run = run_planesplit(folder.path(), full_disk);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "planesplit: R_noise.tif: cannot write: File too large\n"
            "planesplit: G_noise.tif: cannot write: File too large\n"
            "planesplit: B_noise.tif: cannot write: File too large\n");
  EXPECT_EQ(largest_difference(read_stored(folder / "R_noise.tif"), earlier), 0);
  EXPECT_FALSE(fs::exists(folder / "G_noise.tif"));
  EXPECT_TRUE(fs::exists(folder / "R_R_noise.tif")) << "small planes still fit";
  EXPECT_EQ(temporaries_left(folder.path()), std::vector<std::string>{});
}

TEST(Faults, LinksAreNeverWrittenThroughAndDanglingOnesAreNotListed) {
  TempFolder folder, elsewhere;
  save_image(folder / "x.tif", patterned_image(16, 16));
  const cv::Mat precious(4, 4, CV_8UC1, cv::Scalar(9));
  save_image(elsewhere / "precious.tif", precious);
  fs::create_symlink(elsewhere / "precious.tif", folder / "R_x.tif");
  fs::create_symlink("nowhere.jpg", folder / "ghost.jpg");

  const ProgramRun run = run_planesplit(folder.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.find("ghost"), std::string::npos);
  EXPECT_FALSE(fs::is_symlink(folder / "R_x.tif"));
  EXPECT_EQ(read_stored(folder / "R_x.tif").size(), cv::Size(16, 16));
  EXPECT_EQ(largest_difference(read_stored(elsewhere / "precious.tif"), precious), 0);
}

TEST(Faults, DamagedImagesAreReportedAndTheRunGoesOn) {
  TempFolder folder;
  const std::string jpeg = encoded(patterned_image(64, 64), ".jpg");
  write_file(folder / "empty.jpg", "");
  write_file(folder / "text.tif", "II* but only text\n");
  write_file(folder / "truncated.jpg", jpeg.substr(0, jpeg.size() / 2));  // In its tables.
  // Damaged twice: its first segment's length, which libjpeg passes over with a word, and its
  // bits a sample, 13, which no JPEG has.
  std::string damaged = jpeg;
  damaged.replace(4, 2, std::string("\0\2", 2));
  damaged[jpeg.find("\xff\xc0") + 4] = 13;
  write_file(folder / "damaged.jpg", damaged);
  // Its data could hold as many pixels, as far as its size tells; the library's limit refuses it.
  write_file(folder / "huge.jpg", jpeg_claiming(60000, 60000, noise_image(640, 480)));
  write_file(folder / "claim.jpg", jpeg_claiming(60000, 60000));
  write_file(folder / "cut.tif", encoded(patterned_image(64, 64), ".tif").substr(0, 10));
  write_file(folder / "bomb.jpg", progressive_jpeg(patterned_image(64, 64), 2000));
  write_file(folder / "progressive.jpg", progressive_jpeg(patterned_image(64, 64)));
  save_image(folder / "zz_good.tif", patterned_image(8, 8));

  const ProgramRun run = run_planesplit(folder.path());
  EXPECT_EQ(run.status, 1);
  const std::string cut_short = "truncated.jpg: cannot load: cut short: the file ends at byte " +
                                std::to_string(jpeg.size() / 2) +
                                ", inside its headers, before any of its image data\n";
  for (const std::string& line : std::vector<std::string>{
           "empty.jpg: cannot load: not a decodable image\n",
           "text.tif: cannot load: not a decodable image\n",
           "cut.tif: cannot load: not a decodable image\n",
           "bomb.jpg: cannot load: refused: more than 100 scans, which no JPEG "
           "encoder writes\n",
           "claim.jpg: cannot load: refused: 62 bytes of image data cannot hold "
           "the 60000 \u00d7 60000 pixels its header claims\n",
           "huge.jpg: cannot load: refused: its 60000 \u00d7 60000 pixels are "
           "more than the 1073741824 the image library takes "
           "(OPENCV_IO_MAX_IMAGE_PIXELS)\n",
           cut_short,
           // libjpeg's own word on why it gave up.
           "damaged.jpg: cannot load: not a decodable image: Corrupt JPEG data: 14 extraneous "
           "bytes before marker 0xdb\n"}) {
    EXPECT_NE(run.err.find("planesplit: " + line), std::string::npos) << run.err;
  }
  EXPECT_TRUE(is_whole_jpeg(folder / "G_progressive.jpg"));
  EXPECT_EQ(read_stored(folder / "B_zz_good.tif").size(), cv::Size(8, 8));
}

// The number of `size` bytes at `at` of a little-endian TIFF, and setting it.
std::uint32_t little_endian(const std::string& bytes, std::size_t at, std::size_t size) {
  std::uint32_t value = 0;
  for (std::size_t i = size; i-- > 0;)
    value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
  return value;
}
void set_little_endian(std::string& bytes, std::size_t at, std::size_t size, std::uint32_t value) {
  for (std::size_t i = 0; i < size; ++i, value >>= 8)
    bytes.at(at + i) = static_cast<char>(value & 0xFF);
}

// The entry of `tag` in the first directory of a little-endian TIFF, as `bytes` hold it.
std::size_t directory_entry(const std::string& bytes, unsigned tag) {
  const std::size_t directory = little_endian(bytes, 4, 4);
  const std::size_t entries = little_endian(bytes, directory, 2);
  for (std::size_t entry = directory + 2; entry < directory + 2 + 12 * entries; entry += 12) {
    if (little_endian(bytes, entry, 2) == tag) return entry;
  }
  throw std::runtime_error("no such tag");
}

constexpr unsigned kOrientationTag = 274, kStripByteCountsTag = 279;

// Sets each strip's byte count in a little-endian TIFF's first directory to what `change` makes
// of it.
template <typename Change>
void change_strip_byte_counts(std::string& bytes, const Change& change) {
  const std::size_t entry = directory_entry(bytes, kStripByteCountsTag);
  const std::size_t size = little_endian(bytes, entry + 2, 2) == 3 ? 2 : 4;  // SHORT or LONG.
  const std::size_t count = little_endian(bytes, entry + 4, 4);
  const std::size_t values = count * size <= 4 ? entry + 8 : little_endian(bytes, entry + 8, 4);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = values + i * size;
    set_little_endian(bytes, at, size, change(i, little_endian(bytes, at, size)));
  }
}

// libtiff goes on past a strip or tile it cannot decode, and the image library with it, leaving
// zeros where its pixels were: such a TIFF fails, in libtiff's words, at 8 bits and at its own
// depth alike, where it was split as if whole. What libtiff calls an error in a directory it
// reads whole, a value it sets aside, fails nothing: an Orientation of 0, as some programs write
// it, or a private tag of a type it does not know; nor does a byte count it limits.
TEST(Faults, ATiffWhoseDataCannotBeDecodedFailsInLibtiffsWords) {
  constexpr int kCcittGroup3Tiff = 3;  // The Compression tag's value.
  const struct {
    const char* name;
    TiffLayout layout;
    int depth;
  } damaged[] = {{"lzw.tif", {0, kLzwTiff}, CV_8U},
                 {"deflate.tif", {0, kDeflateTiff}, CV_8U},
                 {"lzw-tiles.tif", {64, kLzwTiff}, CV_8U},
                 {"lzw-16.tif", {0, kLzwTiff}, CV_16U},
                 // Whose codec only warns as it gives up on a strip.
                 {"ccitt-g3.tif", {0, kCcittGroup3Tiff}, CV_8U}};
  TempFolder folder;
  for (const auto& tiff : damaged) {
    cv::Mat image = noise_image(200, 150);
    if (tiff.depth == CV_16U) image.convertTo(image, CV_16U, 257);
    if (tiff.layout.compression == kCcittGroup3Tiff) {
      (void)write_compressed_tiff(folder / tiff.name, image, {"g3", kCcittGroup3Tiff, true, 0});
    } else {
      write_laid_out_tiff(folder / tiff.name, image, tiff.layout);
    }
    // The data's second quarter, well before the directory libtiff writes after it.
    std::string bytes = read_file(folder / tiff.name);
    if (tiff.layout.compression == kCcittGroup3Tiff) {
      // Its strips cut in half, where libtiff only warns of the lines they end in.
      change_strip_byte_counts(bytes, [](std::size_t, std::uint32_t count) { return count / 2; });
    } else {
      for (std::size_t at = bytes.size() / 4; at < bytes.size() / 2; ++at) {
        bytes[at] = static_cast<char>(static_cast<unsigned char>(bytes[at]) * 7 + 13);
      }
    }
    write_file(folder / tiff.name, bytes);
  }
  const char* const whole[] = {"orientation-0.tif", "unknown-type.tif", "huge-byte-count.tif"};
  for (const char* name : whole) {
    // Wide enough that the strips' byte counts are long numbers.
    write_laid_out_tiff(folder / name, noise_image(2800, 16), {0, kDeflateTiff});
    std::string bytes = read_file(folder / name);
    const std::string_view which = name;
    if (which == whole[0]) {
      bytes.replace(directory_entry(bytes, kOrientationTag) + 8, 2, std::string(2, '\0'));
    } else if (which == whole[1]) {
      // Tag 65000, of type 99.
      bytes.replace(directory_entry(bytes, kOrientationTag), 4, std::string("\xe8\xfd\x63\0", 4));
    } else {
      // The first strip's byte count, 2,000,000 (held in the file), which libtiff limits to ten
      // times what the strip needs, with an error, and decodes.
      change_strip_byte_counts(bytes, [](std::size_t strip, std::uint32_t count) {
        return strip == 0 ? 2000000 : count;
      });
      bytes.append(2000000, '\0');
    }
    write_file(folder / name, bytes);
  }
  // The same limited byte count, and a later strip damaged: the failure is the damage's.
  std::string limited = read_file(folder / whole[2]);
  const std::size_t held = limited.size() - 2000000;  // Before the zeros: two strips, a directory.
  for (std::size_t at = held * 6 / 10; at < held * 7 / 10; ++at) {
    limited[at] = static_cast<char>(static_cast<unsigned char>(limited[at]) * 7 + 13);
  }
  write_file(folder / "limited-then-damaged.tif", limited);
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, std::vector<std::string>{"--keep-depth"}}) {
    for (const char* name : whole) fs::remove(folder / ("B_" + std::string(name)));
    const ProgramRun run = run_planesplit(folder.path(), with_arguments(arguments));
    const std::string how = arguments.empty() ? "8 bits" : "--keep-depth";
    EXPECT_EQ(run.status, 1) << how;
    const std::vector<std::string> lines = sorted_lines(run.err);
    ASSERT_EQ(lines.size(), std::size(damaged) + 1) << how << ": " << run.err;
    for (const std::string& line : lines) {
      EXPECT_NE(line.find(": cannot load: the image library could not decode it: "),
                std::string::npos)
          << how << ": " << line;
      // libtiff's words on the strip that fails, not on what it made good.
      EXPECT_EQ(line.find("Limiting to"), std::string::npos) << how << ": " << line;
      // libtiff's words, not the call the image library names.
      EXPECT_EQ(line.find("TIFFRead"), std::string::npos) << how << ": " << line;
    }
    for (const auto& tiff : damaged) {
      EXPECT_FALSE(fs::exists(folder / ("R_" + std::string(tiff.name)))) << how << tiff.name;
    }
    for (const char* name : whole) {
      EXPECT_TRUE(fs::exists(folder / ("B_" + std::string(name)))) << how << name;
    }
  }
}

TEST(Faults, AwkwardNamesAreTakenByteForByte) {
  TempFolder folder;
  const cv::Mat image = patterned_image(8, 8);
  const std::string longest = std::string(251, 'n') + ".jpg";  // 255 bytes: no room for R_.
  const std::string long_enough = std::string(249, 'n') + ".jpg";
  for (const std::string& name :
       {longest, long_enough, std::string("caf\xe9.jpg"), std::string("-dash.jpg"),
        std::string("with blank.jpg"), std::string("twice.jpg.jpg"), std::string("trailing.jpg "),
        std::string(" leading.jpg")}) {
    write_file(folder / name, encoded(image, ".jpg"));
  }
  // Empty, so that the first one's line ends in "0 c d.jpg", the second one's name.
  write_file(folder / "c d.jpg", "");
  write_file(folder / "0 c d.jpg", "");

  const ProgramRun run = run_planesplit(folder.path());
  EXPECT_EQ(run.status, 1);
  for (const std::string& name :
       {long_enough, std::string("caf\xe9.jpg"), std::string("-dash.jpg")}) {
    EXPECT_TRUE(is_whole_jpeg(folder / ("G_" + name))) << name;
  }
  EXPECT_NE(run.err.find("planesplit: R_" + longest + ": cannot write: File name too long\n"),
            std::string::npos);
  // Cut at the blank, and at the first extension: names of files that are not there. A cut at
  // a blank is the puzzling one, and the line says where the name came from.
  EXPECT_NE(run.err.find("planesplit: blank.jpg: cannot load: No such file or directory (cut at "
                         "the last blank of the listed name 'with blank.jpg')\n"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("planesplit: twice.jpg: cannot load: No such file or directory\n"),
            std::string::npos);
  // A trailing blank leaves an empty name, shown as one; a leading one is the name's own too.
  EXPECT_NE(run.err.find("planesplit: '': cannot load: No such file or directory (cut at the last "
                         "blank of the listed name 'trailing.jpg ')\n"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("planesplit: leading.jpg: cannot load: No such file or directory (cut at "
                         "the last blank of the listed name ' leading.jpg')\n"),
            std::string::npos)
      << run.err;
  for (const char* listed : {"c d.jpg", "0 c d.jpg"}) {
    EXPECT_NE(run.err.find("planesplit: d.jpg: cannot load: No such file or directory (cut at "
                           "the last blank of the listed name '" +
                           std::string(listed) + "')\n"),
              std::string::npos)
        << run.err;
  }
}

#ifdef PLANESPLIT_SANITIZED
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// `jpeg` with its frame header (baseline or progressive) claiming `width` x `height` pixels, and,
// where `full_chroma`, its first component sampled as the others are (4:4:4).
std::string with_claim(std::string jpeg, int width, int height, bool full_chroma = false) {
  std::size_t frame = jpeg.find("\xff\xc0");
  if (frame == std::string::npos) frame = jpeg.find("\xff\xc2");
  jpeg[frame + 5] = static_cast<char>(height >> 8);
  jpeg[frame + 6] = static_cast<char>(height & 0xff);
  jpeg[frame + 7] = static_cast<char>(width >> 8);
  jpeg[frame + 8] = static_cast<char>(width & 0xff);
  if (full_chroma) jpeg[frame + 11] = 0x11;
  return jpeg;
}

// A JPEG's header is weighed against its data before anything is decoded: a small image whose
// header claims 30000 x 30000 pixels is refused at once, whatever its kind, while the same kind of
// image cut at a tenth of its real size, even one as plain as these, is split with the warning.
TEST(Faults, JpegsClaimingMoreThanTheirDataHoldAreRefusedAndCutOnesSplit) {
  cv::Mat grey;
  cv::extractChannel(patterned_image(800, 600), grey, 1);
  const struct {
    const char* name;
    std::string jpeg;
    bool full_chroma;
  } kinds[] = {
      {"baseline.jpg", encoded(patterned_image(800, 600), ".jpg"), false},
      {"baseline-444.jpg", encoded(patterned_image(800, 600), ".jpg"), true},
      {"progressive.jpg", progressive_jpeg(patterned_image(800, 600)), false},
      {"grey.jpg", encoded(grey, ".jpg"), false},
      {"grey-progressive.jpg", progressive_jpeg(grey), false},
  };
  TempFolder claims, cuts;
  std::vector<std::string> refusals;
  for (const auto& kind : kinds) {
    const std::string small = kind.jpeg.substr(0, 2000);
    write_file(claims / kind.name, with_claim(small, 30000, 30000, kind.full_chroma));
    if (!kind.full_chroma) write_file(cuts / kind.name, kind.jpeg.substr(0, kind.jpeg.size() / 10));
  }

  const ProgramRun refused = run_planesplit(claims.path());
  EXPECT_EQ(refused.status, 1);
  for (const auto& kind : kinds) {
    EXPECT_NE(
        refused.err.find(std::string("planesplit: ") + kind.name + ": cannot load: refused: "),
        std::string::npos)
        << kind.name << ": " << refused.err;
  }
  EXPECT_NE(refused.err.find("pixels its header claims"), std::string::npos) << refused.err;

  const ProgramRun split = run_planesplit(cuts.path());
  EXPECT_EQ(split.status, 0) << split.err;
  for (const auto& kind : kinds) {
    if (kind.full_chroma) continue;
    EXPECT_NE(split.err.find(std::string("planesplit: ") + kind.name + ": warning: "),
              std::string::npos)
        << kind.name << ": " << split.err;
    EXPECT_TRUE(is_whole_jpeg(cuts / ("R_" + std::string(kind.name)))) << kind.name;
  }
}

// A photograph cut short before any of its image data is told as cut short, with where it ends,
// not as a header claiming more than its data holds, nor split from pixels its decoder made up:
// cut in its EXIF, in its tables, inside its first scan's header or just after it, and so for a
// thumbnail, whose claim is too small to weigh, and for a file cut inside its first marker. A
// file whose markers are not sound as far as they go is damaged, not cut, whatever it ends in:
// text after the start of image, bytes between segments (an escaped 0xFF among them), a second
// start of image, a reserved marker.
TEST(Faults, AJpegCutBeforeItsImageDataIsToldAsCutShort) {
  const std::string exif =
      "\xff\xe1" + std::string("\x10\x02", 2) + "Exif" + std::string(4090, 'e');
  const std::string photo = encoded(patterned_image(2560, 1600), ".jpg");
  const std::string thumbnail = encoded(patterned_image(48, 64), ".jpg");
  const auto after_scan_header = [](const std::string& jpeg) {
    const std::size_t scan = jpeg.find("\xff\xda");
    return scan + 2 +
           (static_cast<unsigned char>(jpeg[scan + 2]) << 8 |
            static_cast<unsigned char>(jpeg[scan + 3]));
  };
  const struct {
    const char* name;
    std::string cut;
  } cuts[] = {
      {"in-exif.jpg", photo.substr(0, 2) + exif.substr(0, 600)},
      {"in-tables.jpg", photo.substr(0, photo.find("\xff\xc0") - 10)},
      {"in-scan-header.jpg", photo.substr(0, photo.find("\xff\xda") + 4)},
      {"after-scan-header.jpg", photo.substr(0, after_scan_header(photo))},
      {"thumbnail.jpg", thumbnail.substr(0, after_scan_header(thumbnail))},
      {"in-fill.jpg", photo.substr(0, 2) + "\xff\xff\xff"},
  };
  const std::string damaged[] = {
      photo.substr(0, 3) + "this is no JPEG, just text that goes on for a while",
      photo.substr(0, 20) + "??" + photo.substr(20, 100),  // After its JFIF segment.
      photo.substr(0, 2) + photo.substr(0, 600),
      photo.substr(0, 20) + "\xff\xf0" + photo.substr(20, 100),  // A reserved marker.
      photo.substr(0, 20) + std::string("\xff\0", 2) + photo.substr(20, 100),
  };
  TempFolder folder;
  std::string expected;
  for (const auto& [name, cut] : cuts) {
    write_file(folder / name, cut);
    expected += "planesplit: " + std::string(name) +
                ": cannot load: cut short: the file ends at byte " + std::to_string(cut.size()) +
                ", inside its headers, before any of its image data\n";
  }
  for (std::size_t i = 0; i < std::size(damaged); ++i) {
    const std::string name = "damaged-" + std::to_string(i) + ".jpg";
    write_file(folder / name, damaged[i]);
    expected += "planesplit: " + name + ": cannot load: not a decodable image\n";
  }
  const ProgramRun run = run_planesplit(folder.path());
  EXPECT_EQ(run.status, 1);
  // libjpeg's own words on a damaged file, which follow where it gave any, are not ours to test.
  std::vector<std::string> told = sorted_lines(run.err);
  for (std::string& line : told) {
    if (const std::size_t words = line.find("image: "); words != std::string::npos) {
      line.erase(words + std::strlen("image"));
    }
  }
  EXPECT_EQ(told, sorted_lines(expected)) << run.err;
  for (const auto& cut : cuts) EXPECT_FALSE(fs::exists(folder / ("R_" + std::string(cut.name))));
}

// A TIFF's directory is weighed against its strips or tiles before anything is decoded: one that
// claims 30720 x 30720 pixels over a few bytes a strip or tile is refused at once, whatever its
// codec; so is one whose strips all share one row of the file, and a 1 x 1 image in a tile of
// 4096 x 4096, which decoding fills whole. Flat grey images, which each codec squeezes nearly as
// far as it can (PackBits to 63.8 : 1 of its 64), are split.
TEST(Faults, TiffsClaimingMoreThanTheirDataHoldAreRefusedAndFlatOnesSplit) {
  const std::pair<const char*, int> codecs[] = {{"none", kUncompressedTiff},
                                                {"packbits", kPackBitsTiff},
                                                {"lzw", kLzwTiff},
                                                {"deflate", kDeflateTiff}};
  TempFolder claims, flat;
  std::map<std::string, std::string> claimed;  // By name: the pixels the refusal tells.
  const cv::Scalar grey(90, 90, 90);
  for (const auto& [codec, compression] : codecs) {
    for (const int tile : {0, 256}) {
      const std::string name = (tile == 0 ? "strips-" : "tiles-") + std::string(codec) + ".tif";
      write_tiff_claiming(claims / name, 30720, 30720, {tile, compression});
      claimed[name] = "30720 \u00d7 30720";
    }
    write_laid_out_tiff(flat / (std::string(codec) + ".tif"), cv::Mat(64, 8000, CV_8UC3, grey),
                        {0, compression});
  }
  write_file(claims / "shared-strips.tif", grey_tiff_of_shared_strips(16384, 16384));
  claimed["shared-strips.tif"] = "16384 \u00d7 16384";
  write_tiff_claiming(claims / "tile-past-the-image.tif", 1, 1, {4096, kDeflateTiff});
  claimed["tile-past-the-image.tif"] = "4096 \u00d7 4096";
  write_laid_out_tiff(flat / "large-deflate.tif", cv::Mat(8000, 8000, CV_8UC3, grey),
                      {0, kDeflateTiff});

  const ProgramRun refused = run_planesplit(claims.path());
  EXPECT_EQ(refused.status, 1);
  std::istringstream err(refused.err);
  std::map<std::string, std::string> told;
  for (std::string line; std::getline(err, line);) {
    const std::size_t name_end = line.find(": cannot load: refused: ");
    const std::size_t pixels = line.find(" bytes of image data cannot hold the ");
    const std::size_t pixels_end = line.rfind(" pixels its header claims");
    ASSERT_TRUE(name_end != std::string::npos && pixels != std::string::npos &&
                pixels_end != std::string::npos)
        << line;
    const std::size_t pixels_start = pixels + std::strlen(" bytes of image data cannot hold the ");
    told[line.substr(std::strlen("planesplit: "), name_end - std::strlen("planesplit: "))] =
        line.substr(pixels_start, pixels_end - pixels_start);
  }
  EXPECT_EQ(told, claimed) << refused.err;

  const ProgramRun split = run_planesplit(flat.path());
  EXPECT_EQ(split.status, 0) << split.err;
  EXPECT_EQ(split.err, "");
  for (const fs::directory_entry& entry : fs::directory_iterator(flat.path())) {
    const std::string name = entry.path().filename().string();
    if (is_plane_file(name) || name == "images.txt") continue;
    for (const char* prefix : {"R_", "G_", "B_"}) {
      const cv::Mat plane = read_stored(flat / (prefix + name));
      EXPECT_EQ(plane.type(), CV_8UC1) << prefix << name;
      EXPECT_EQ(cv::countNonZero(plane != 90), 0) << prefix << name;
    }
  }
}

// Writes `count` small photos p0.jpg, p1.jpg, ... into `folder`.
void fill_with_small_photos(const TempFolder& folder, int count) {
  const std::string photo = encoded(patterned_image(64, 48), ".jpg");
  for (int i = 0; i < count; ++i) write_file(folder / ("p" + std::to_string(i) + ".jpg"), photo);
}

void expect_whole_planes_of_small_photos(const TempFolder& folder, int count,
                                         const std::string& context) {
  for (int i = 0; i < count; ++i) {
    for (const char* prefix : {"R_", "G_", "B_"}) {
      const fs::path plane = folder / (prefix + ("p" + std::to_string(i) + ".jpg"));
      EXPECT_TRUE(is_whole_jpeg(plane)) << plane << ", " << context;
    }
  }
}

// Whether `err` is the one line refusing `name` for the memory decoding it needs, with its
// figures (which follow what the process has when it starts), and `limit` in words.
bool refused_for_memory(const std::string& err, const std::string& name, const std::string& limit) {
  const std::string start = "planesplit: " + name + ": cannot load: refused: decoding it needs ";
  const std::string end = " (" + limit + ")\n";
  return err.rfind(start, 0) == 0 && err.size() > start.size() + end.size() &&
         err.compare(err.size() - end.size(), end.size(), end) == 0 &&
         err.find("; this run may use ") != std::string::npos &&
         std::count(err.begin(), err.end(), '\n') == 1;
}

// An image too large for the memory the run may take is refused before it is decoded, with one
// line that gives the figures and the limit; the images after it are split.
// The memory an earlier folder's image freed, which the C library keeps for reuse, is the run's
// own to reuse: under `ulimit -v` a second folder's image of the same size is split as the first
// was, not refused for the room the first one's memory still takes.
TEST(Faults, ALaterFolderHasTheRoomTheFirstHad) {
  if (kSanitized) GTEST_SKIP() << "a sanitized run cannot be given a memory limit";
  TempFolder top;
  // 20 megapixels, which splitting is reckoned to take 230 MB for, of one colour so as to be
  // made fast.
  const std::string flat = encoded(cv::Mat(4000, 5000, CV_8UC3, cv::Scalar(40, 90, 200)), ".jpg");
  for (const char* folder : {"a", "b"}) {
    fs::create_directory(top / folder);
    write_file(top / folder / "flat.jpg", flat);
  }
  RunSettings limited = with_arguments({"a", "b"});
  limited.memory_limit = 500L << 20;
  const ProgramRun run = run_planesplit(top.path(), limited);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(is_whole_jpeg(top / "b" / "B_flat.jpg"));
}

TEST(Faults, AnImageTooLargeForTheMemoryLimitIsRefusedAlone) {
  if (kSanitized) GTEST_SKIP() << "a sanitized run cannot be given a memory limit";
  for (const char* jobs : {"1", "2"}) {
    TempFolder folder;
    // 1.2 GB of pixels, with data enough not to be refused for a claim beyond it.
    write_file(folder / "a_huge.jpg", jpeg_claiming(20000, 20000, noise_image(320, 240)));
    fill_with_small_photos(folder, 3);
    RunSettings limited = with_arguments({"--jobs", jobs});
    limited.memory_limit = 600L << 20;

    const ProgramRun run = run_planesplit(folder.path(), limited);
    EXPECT_EQ(run.status, 1) << jobs;
    // What the run may use is the limit less what the process has mapped when it starts.
    EXPECT_TRUE(refused_for_memory(run.err, "a_huge.jpg", "its address-space limit (ulimit -v)"))
        << run.err << jobs;
    expect_whole_planes_of_small_photos(folder, 3, jobs);
  }
}

// A control group of the test process's own, below its own group in the memory controller's
// hierarchy, with a memory limit; none where it cannot be made (no root, no writable hierarchy,
// cgroup v2 without the memory controller for the group's children).
class MemoryGroup {
 public:
  explicit MemoryGroup(std::uint64_t limit) {
    std::ifstream groups("/proc/self/cgroup");
    for (std::string line; std::getline(groups, line);) {
      const std::size_t first = line.find(':'), second = line.find(':', first + 1);
      if (second == std::string::npos) continue;
      const std::string controllers = line.substr(first + 1, second - first - 1);
      const std::string group = line.substr(second + 1);
      if (controllers == "memory" || controllers.find("memory,") != std::string::npos) {
        make("/sys/fs/cgroup/memory" + group, "memory.limit_in_bytes", limit);
      } else if (line.rfind("0::", 0) == 0 && folder_.empty()) {
        make("/sys/fs/cgroup" + group, "memory.max", limit);
      }
    }
  }
  ~MemoryGroup() {
    if (!folder_.empty()) rmdir(folder_.c_str());
  }
  MemoryGroup(const MemoryGroup&) = delete;
  MemoryGroup& operator=(const MemoryGroup&) = delete;

  // Its folder, empty where there is none.
  [[nodiscard]] const std::string& folder() const { return folder_; }

 private:
  void make(const std::string& parent, const std::string& limit_file, std::uint64_t limit) {
    static int count = 0;
    const std::string folder =
        parent + "/planesplit-test-" + std::to_string(getpid()) + "-" + std::to_string(++count);
    if (mkdir(folder.c_str(), 0755) != 0) return;
    std::ofstream limit_out(folder + "/" + limit_file);
    limit_out << limit << std::flush;
    if (!limit_out) {
      rmdir(folder.c_str());
      return;
    }
    folder_ = folder;
  }
  std::string folder_;
};

// An image too large for the memory limit of the run's control group, where the kernel's OOM
// killer would end the run with no word, is refused before it is decoded; the images after it
// are split.
TEST(Faults, AnImageTooLargeForTheControlGroupsLimitIsRefusedAlone) {
  const MemoryGroup group(std::uint64_t{1} << 30);
  if (group.folder().empty()) GTEST_SKIP() << "no control group with a memory limit can be made";
  TempFolder folder;
  // 1.2 GB of pixels, with data enough not to be refused for a claim beyond it.
  write_file(folder / "a_huge.jpg", jpeg_claiming(20000, 20000, noise_image(320, 240)));
  fill_with_small_photos(folder, 3);
  RunSettings in_group = with_arguments({"--jobs", "2"});
  in_group.control_group = group.folder();

  const ProgramRun run = run_planesplit(folder.path(), in_group);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(refused_for_memory(run.err, "a_huge.jpg", "its control group's memory limit"))
      << run.err;
  expect_whole_planes_of_small_photos(folder, 3, "in a control group");
}

// Memory running out on the thread that flushes the planes, from its first flush on: it still
// gives every plane its name, in a fresh folder and over the planes of an earlier run.
TEST(Faults, FlushingThreadOutOfMemoryStillNamesEveryPlane) {
  if (!kRunsCanBeStarved) GTEST_SKIP() << "this build cannot take memory from one thread";
  for (const char* jobs : {"1", "2"}) {
    TempFolder folder;
    fill_with_small_photos(folder, 3);
    RunSettings starved = with_arguments({"--jobs", jobs});
    starved.starve_flushing_thread = true;
    for (const char* run_name : {"first run", "second run"}) {
      const std::string which = std::string(run_name) + ", --jobs " + jobs;
      const ProgramRun run = run_planesplit(folder.path(), starved);
      EXPECT_EQ(run.status, 0) << which;
      EXPECT_EQ(run.err, "") << which;
      expect_whole_planes_of_small_photos(folder, 3, which);
      EXPECT_EQ(temporaries_left(folder.path()), std::vector<std::string>{}) << which;
    }
  }
}

// A plane the file system refuses its name (no room left for the change): the run tells which
// and why, the name keeps what it held, and nothing of the plane is left; the image's other
// planes are whole. In a fresh folder, and over an earlier run's planes, which are split too.
TEST(Faults, PlaneRefusedItsNameIsReportedAndTheNameKeepsWhatItHeld) {
  if (!kRunsCanRefuseNames) GTEST_SKIP() << "this build cannot refuse a plane its name";
  const std::vector<std::string> photos{"p0.jpg", "p1.jpg", "p2.jpg"};
  for (const char* jobs : {"1", "2"}) {
    for (const bool over_earlier_planes : {false, true}) {
      const std::string which =
          std::string("--jobs ") + jobs + (over_earlier_planes ? ", over earlier planes" : "");
      TempFolder folder;
      fill_with_small_photos(folder, static_cast<int>(photos.size()));
      std::vector<std::string> images = photos;  // Every image the run splits.
      std::map<std::string, std::string> earlier_green;
      if (over_earlier_planes) {
        ASSERT_EQ(run_planesplit(folder.path()).status, 0) << which;
        for (const std::string& photo : photos) {
          for (const char* prefix : {"R_", "G_", "B_"}) images.push_back(prefix + photo);
          earlier_green[photo] = read_file(folder / ("G_" + photo));
        }
      }
      RunSettings refused = with_arguments({"--jobs", jobs});
      refused.refuse_green_names = true;

      const ProgramRun run = run_planesplit(folder.path(), refused);
      EXPECT_EQ(run.status, 1) << which;
      // With more than one job, the messages of different images come in no fixed order.
      std::vector<std::string> expected_out;
      std::vector<std::string> expected_err;
      for (const std::string& image : images) {
        expected_out.push_back("Mam tu taki obraz: " + image);
        expected_err.push_back("planesplit: G_" + image +
                               ": cannot write: No space left on device");
      }
      std::sort(expected_out.begin(), expected_out.end());
      std::sort(expected_err.begin(), expected_err.end());
      EXPECT_EQ(sorted_lines(run.out), expected_out) << which;
      EXPECT_EQ(sorted_lines(run.err), expected_err) << which;
      for (const std::string& photo : photos) {
        EXPECT_TRUE(is_whole_jpeg(folder / ("R_" + photo))) << photo << ", " << which;
        EXPECT_TRUE(is_whole_jpeg(folder / ("B_" + photo))) << photo << ", " << which;
        if (over_earlier_planes) {
          EXPECT_EQ(read_file(folder / ("G_" + photo)), earlier_green[photo]) << which;
        } else {
          EXPECT_FALSE(fs::exists(folder / ("G_" + photo))) << photo << ", " << which;
        }
      }
      EXPECT_EQ(temporaries_left(folder.path()), std::vector<std::string>{}) << which;
    }
  }
}

// Files of gigabytes named like images, made sparse so that they take no room: zeros, images
// followed by gigabytes of other bytes, and a file of /proc that never ends. Each costs what
// decoding its image needs, well within a memory limit far below the files' sizes.
TEST(Faults, ImagesCostWhatDecodingNeedsNotWhatTheirFilesHold) {
  constexpr std::uintmax_t kGigabytes = std::uintmax_t{5} << 30;
  for (const char* jobs : {"1", "0"}) {
    TempFolder folder;
    for (const char* name : {"huge.tif", "huge.JPG"}) {
      write_file(folder / name, "");
      fs::resize_file(folder / name, kGigabytes);
    }
    const cv::Mat image = patterned_image(64, 48);
    for (const char* name : {"plain.jpg", "plain.tif"}) {
      save_image(folder / name, image);
      fs::copy_file(folder / name, folder / ("tail-" + std::string(name)));
      fs::resize_file(folder / ("tail-" + std::string(name)), kGigabytes);
    }
    fs::create_symlink("/proc/self/pagemap", folder / "pages.jpg");
    RunSettings settings = with_arguments({"--jobs", jobs});
    if (!kSanitized) settings.memory_limit = 1L << 30;

    const ProgramRun run = run_planesplit(folder.path(), settings);
    EXPECT_EQ(run.status, 1) << jobs;
    // Workers report in the order they finish.
    std::vector<std::string> lines;
    std::istringstream err(run.err);
    for (std::string line; std::getline(err, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "planesplit: huge.JPG: cannot load: not a decodable image",
                         "planesplit: huge.tif: cannot load: not a decodable image",
                         "planesplit: pages.jpg: cannot load: not a decodable image"}))
        << jobs;
    for (const char* prefix : {"R_", "G_", "B_"}) {
      for (const std::string name : {"plain.jpg", "plain.tif"}) {
        EXPECT_EQ(read_file(folder / (prefix + ("tail-" + name))),
                  read_file(folder / (prefix + name)))
            << prefix << name << ", --jobs " << jobs;
      }
    }
  }
}

// Asked for 256 jobs under an address-space limit, a run of four images starts a thread for each
// image, not 256 reserving their stacks, and the library's codecs are registered before any of
// them: every image is split, every time.
TEST(Faults, ManyJobsUnderAnAddressSpaceLimitSplitEveryImage) {
  if (kSanitized) GTEST_SKIP() << "a sanitized run cannot be given a memory limit";
  // Four images, and more than --jobs: each worker's stack takes its room of the address space,
  // so that 256 of them, 2 GiB, cannot leave the images none.
  for (const int images : {4, 300}) {
    TempFolder folder;
    fill_with_small_photos(folder, images);
    RunSettings limited = with_arguments({"--jobs", "256"});
    limited.memory_limit = 800000L << 10;
    for (int round = 0; round < (images == 4 ? 20 : 3); ++round) {
      const std::string which = std::to_string(images) + " images, round " + std::to_string(round);
      const ProgramRun run = run_planesplit(folder.path(), limited);
      ASSERT_EQ(run.status, 0) << which << ": " << run.err;
      expect_whole_planes_of_small_photos(folder, images, which);
      for (const auto& entry : fs::directory_iterator(folder.path())) {
        if (entry.path().filename().string().front() != 'p') fs::remove(entry.path());
      }
    }
  }
}

// Asked for 256 jobs where the system lets only a few threads start, the run splits every image
// on the threads it has; where it can start none, it does not start.
TEST(Faults, ThreadsThatCannotStartLeaveTheWorkToTheOthers) {
  TempFolder folder;
  fill_with_small_photos(folder, 8);
  RunSettings few_threads = with_arguments({"--jobs", "256"});
  few_threads.unprivileged = true;
  few_threads.thread_limit = 4;

  const ProgramRun run = run_planesplit(folder.path(), few_threads);
  EXPECT_EQ(run.status, 0) << run.err;
  expect_whole_planes_of_small_photos(folder, 8, "--jobs 256");

  // Without even the thread that handles interruptions, which alone could remove the run's
  // temporaries when it is stopped, the run does not start.
  TempFolder untouched;
  fill_with_small_photos(untouched, 1);
  RunSettings no_thread = few_threads;
  no_thread.thread_limit = 1;
  const ProgramRun refused = run_planesplit(untouched.path(), no_thread);
  EXPECT_EQ(refused.status, 1);
  const std::string told =
      "planesplit: cannot start the thread that handles interruptions: Resource temporarily "
      "unavailable\n";
  // A sanitized program's leak check, which needs a thread of its own, adds its own complaint.
  EXPECT_EQ(kSanitized ? refused.err.substr(0, told.size()) : refused.err, told);
  EXPECT_EQ(std::distance(fs::directory_iterator(untouched.path()), fs::directory_iterator()), 1);
}

// Files named like images that are not regular files are refused without being opened, so
// nothing waits for a FIFO's writer; the run goes on.
TEST(Faults, FilesThatAreNotRegularFilesAreRefusedWithoutWaiting) {
  TempFolder folder;
  ASSERT_EQ(mkfifo((folder / "fifo.jpg").c_str(), 0666), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_name = (folder / "socket.jpg").string();
  ASSERT_LT(socket_name.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socket_name.c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(sock);
  fill_with_small_photos(folder, 2);

  for (const char* jobs : {"1", "4"}) {
    const ProgramRun run = run_planesplit(folder.path(), with_arguments({"--jobs", jobs}));
    EXPECT_EQ(run.status, 1) << jobs;
    for (const char* line : {"planesplit: fifo.jpg: cannot load: not a regular file\n",
                             "planesplit: socket.jpg: cannot load: not a regular file\n"}) {
      EXPECT_NE(run.err.find(line), std::string::npos) << run.err;
    }
    expect_whole_planes_of_small_photos(folder, 2, jobs);
  }
}

// A TIFF cut short and written again, over and over, while the run reads it: the run never dies
// of it, whatever state the file is in when it is read, and the image after it is split.
TEST(Faults, ImagesChangingWhileTheyAreReadNeverEndTheRun) {
  TempFolder folder;
  const std::string tiff = encoded(noise_image(1500, 1500), ".tif");
  for (int i = 0; i < 4; ++i) write_file(folder / ("t" + std::to_string(i) + ".tif"), tiff);
  fill_with_small_photos(folder, 1);
  std::atomic<bool> done{false};
  std::thread changing([&] {
    for (int round = 0; !done.load(); ++round) {
      const fs::path file = folder / ("t" + std::to_string(round % 4) + ".tif");
      fs::resize_file(file, round % 2 == 0 ? 100 : tiff.size() / 3);
      write_file(file, tiff);
    }
  });

  for (const char* jobs : {"1", "4"}) {
    const ProgramRun run = run_planesplit(folder.path(), with_arguments({"--jobs", jobs}));
    EXPECT_LE(run.status, 1) << jobs << run.err;
  }
  done.store(true);
  changing.join();
  expect_whole_planes_of_small_photos(folder, 1, "changing TIFFs");
}

// Started with standard input, output and error closed, the run opens them on the null device
// first, so that no file it writes takes their place: every plane is whole, nothing after it.
TEST(Faults, ClosedStandardStreamsAreNeverTakenByFilesTheRunWrites) {
  for (const char* jobs : {"1", "4"}) {
    TempFolder folder;
    write_file(folder / "a_text.jpg", "not an image");  // Something to complain about.
    fill_with_small_photos(folder, 8);
    RunSettings closed = with_arguments({"--jobs", jobs});
    closed.closed_streams = {0, 1, 2};

    EXPECT_EQ(run_planesplit(folder.path(), closed).status, 1) << jobs;
    expect_whole_planes_of_small_photos(folder, 8, jobs);
  }
}

// What a descriptor of process `pid` is open on.
std::string descriptor_target(int pid, int fd) {
  std::error_code error;
  const fs::path target =
      fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), error);
  return error ? "(closed)" : target.string();
}

// Where the null device cannot be opened (a bare chroot, an empty /dev), standard input and
// error that were closed are held by the root folder, read-only, so that no file of the run can
// take their place: seen while the run holds its first plane's temporary open, which would
// otherwise have descriptor 0.
TEST(Faults, ClosedStreamsAreHeldOpenWhereThereIsNoNullDevice) {
  if (!kRunsCanBeHeld) GTEST_SKIP() << "a static program cannot be held in a flush";
  if (geteuid() != 0) GTEST_SKIP() << "an empty /dev of the run's own needs root";
  TempFolder folder;
  save_image(folder / "photo.jpg", patterned_image(64, 48));
  RunSettings settings = with_arguments({"--jobs", "2"});
  settings.without_null_device = true;
  settings.closed_streams = {0, 2};
  settings.hold_from_flush = 2;
  std::string input, error;
  settings.meanwhile = {2, [&](int pid) {
                          input = descriptor_target(pid, 0);
                          error = descriptor_target(pid, 2);
                        }};
  settings.interrupt = Interruption{SIGTERM, 2};

  const ProgramRun run = run_planesplit(folder.path(), settings);
  if (run.status == 125) GTEST_SKIP() << "no mount namespace can be made here";
  EXPECT_EQ(run.status, 128 + SIGTERM);
  EXPECT_EQ(input, "/");
  EXPECT_EQ(error, "/");
  EXPECT_EQ(temporaries_left(folder.path()), std::vector<std::string>{});
}

// A reader of standard error that has gone ends the run as a reader of standard output going
// away does, by SIGPIPE, with one job or four.
TEST(Faults, ErrorReaderGoingAwayEndsTheRunBySigpipeWithoutTemporaries) {
  for (const char* jobs : {"1", "4"}) {
    TempFolder folder;
    write_file(folder / "a_text.jpg", "not an image");
    fill_with_small_photos(folder, 8);
    RunSettings gone = with_arguments({"--jobs", jobs});
    gone.error_reader_gone = true;

    EXPECT_EQ(run_planesplit(folder.path(), gone).status, 128 + SIGPIPE) << jobs;
    EXPECT_EQ(temporaries_left(folder.path()), std::vector<std::string>{}) << jobs;
  }
}

// Fills `folder` with `entries` entries, every twentieth a small image and the rest empty files.
void fill_folder(const TempFolder& folder, int entries) {
  const std::string jpeg = encoded(patterned_image(32, 32), ".jpg");
  for (int i = 0; i < entries; ++i) {
    const std::string number = std::to_string(100000 + i);
    if (i % 20 == 0) {
      write_file(folder / ("photo" + number + ".jpg"), jpeg);
    } else {
      write_file(folder / ("note" + number + ".txt"), "");
    }
  }
}

// How much memory such a folder takes is measured by the benchmark; here the run must list
// every entry and split every image.
TEST(Faults, LargeFolderIsListedWholeAndEveryImageSplit) {
  TempFolder folder;
  fill_folder(folder, 10000);
  const ProgramRun run = run_planesplit(folder.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 500);
  for (int i = 0; i < 10000; i += 20) {
    EXPECT_TRUE(fs::exists(folder / ("B_photo" + std::to_string(100000 + i) + ".jpg"))) << i;
  }
  // Every entry, "." and "..", then the two summary lines.
  const std::string listing = read_file(folder / "images.txt");
  EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 10000 + 2 + 2);
}

}  // namespace

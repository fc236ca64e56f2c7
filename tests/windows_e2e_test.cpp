// The Windows build, listing with the command interpreter's own dir: dir's header never names
// an image, names outside ASCII are split like any other, planes are written byte for byte and
// replace earlier ones, and no name reaches outside the working folder.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <opencv2/core.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/failures.h"
#include "support/images.h"
#include "support/run_program.h"
#include "support/split.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> announcements_of(const std::vector<std::string>& names) {
  std::vector<std::string> lines;
  for (const std::string& name : names) lines.push_back("Mam tu taki obraz: " + name);
  std::sort(lines.begin(), lines.end());
  return lines;
}

fs::path in(const fs::path& folder, const std::string& utf8_name) {
  return folder / fs::u8path(utf8_name);
}

// Checks that the planes of a lossless TIFF hold its channels exactly.
void expect_exact_planes(const fs::path& folder, const std::string& name, const cv::Mat& source) {
  const std::pair<const char*, int> planes[] = {{"R_", 2}, {"G_", 1}, {"B_", 0}};
  for (const auto& [prefix, channel] : planes) {
    cv::Mat expected;
    cv::extractChannel(source, expected, channel);
    const cv::Mat written = read_stored(in(folder, prefix + name));
    ASSERT_EQ(written.size(), source.size()) << prefix << name;
    EXPECT_EQ(largest_difference(written, expected), 0) << prefix << name;
  }
}

// Two runs started together in one folder: each reads the listing it had written, so each
// announces every image once and no name spliced from two listings.
TEST(Windows, TwoRunsInOneFolderEachSplitTheirOwnListing) {
  TempFolder folder;
  const std::string photo = encoded(patterned_image(16, 16), ".jpg");
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) {
    names.push_back("p" + std::to_string(100 + i) + ".jpg");
    write_file(folder / names.back(), photo);
  }
  ProgramRun runs[2];
  std::thread other([&] { runs[1] = run_planesplit(folder.path()); });
  runs[0] = run_planesplit(folder.path());
  other.join();

  for (const ProgramRun& run : runs) {
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> originals;
    for (const std::string& line : sorted_lines(run.out)) {
      const std::string name = line.substr(line.find(": ") + 2);
      EXPECT_TRUE(fs::is_regular_file(folder / name)) << line;
      if (name.size() == 8) originals.push_back(name);  // Not a plane file of the other run.
    }
    EXPECT_EQ(originals, names);
  }
}

// DIRCMD's switches would change dir's layout (/B prints bare names); the listing is made
// without them.
TEST(Windows, DircmdDoesNotChangeTheListing) {
  TempFolder folder;
  save_image(folder / "photo.jpg", patterned_image(16, 16));
  ASSERT_TRUE(SetEnvironmentVariableW(L"DIRCMD", L"/B"));
  const ProgramRun run = run_planesplit(folder.path());
  SetEnvironmentVariableW(L"DIRCMD", nullptr);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(sorted_lines(run.out), announcements_of({"photo.jpg"}));
}

// A hard link or a symbolic link named images.txt is replaced by the listing, never written
// through into the file it shares or points to.
TEST(Windows, TheListingIsNeverWrittenThroughALink) {
  TempFolder folder, elsewhere;
  save_image(folder / "photo.jpg", patterned_image(16, 16));
  write_file(elsewhere / "hard.txt", "precious");
  write_file(elsewhere / "linked.txt", "precious");
  ASSERT_TRUE(
      CreateHardLinkW((folder / "images.txt").c_str(), (elsewhere / "hard.txt").c_str(), nullptr));
  EXPECT_EQ(run_planesplit(folder.path()).status, 0);
  fs::remove(folder / "images.txt");
  constexpr DWORD kAllowUnprivileged = 0x2;  // Newer than MinGW-w64's headers.
  ASSERT_TRUE(CreateSymbolicLinkW((folder / "images.txt").c_str(),
                                  (elsewhere / "linked.txt").c_str(), kAllowUnprivileged))
      << GetLastError();
  EXPECT_EQ(run_planesplit(folder.path()).status, 0);

  EXPECT_EQ(read_file(elsewhere / "hard.txt"), "precious");
  EXPECT_EQ(read_file(elsewhere / "linked.txt"), "precious");
  EXPECT_FALSE(fs::is_symlink(folder / "images.txt"));
}

// Started from a script, as here, with standard input not a console, the run ends without
// waiting for a key: the summary for a console window of its own never shows.
TEST(Windows, StartedFromAScriptTheRunNeverWaitsForAKey) {
  TempFolder folder;
  save_image(folder / "photo.jpg", patterned_image(16, 16));
  write_file(folder / "text.jpg", "not an image");
  const ProgramRun run = run_planesplit(folder.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.find("press a key"), std::string::npos) << run.err;
}

TEST(Windows, TheListingsHeaderNeverNamesAnImage) {
  // dir's header names the folder's path: a folder named like an image, or ending in a blank and
  // an image's name, must not be taken for one, nor make a run split an unrelated file.
  for (const std::string folder_name : {"holiday.jpg", "my holiday.jpg"}) {
    TempFolder parent;
    const fs::path folder = in(parent.path(), folder_name);
    fs::create_directory(folder);
    save_image(folder / "holiday.jpg", patterned_image(16, 16));
    save_image(folder / "photo.tif", patterned_image(16, 16));

    const ProgramRun run = run_planesplit(folder);
    EXPECT_EQ(run.status, 0) << folder_name;
    EXPECT_EQ(run.err, "") << folder_name;
    EXPECT_EQ(sorted_lines(run.out), announcements_of({"holiday.jpg", "photo.tif"})) << folder_name;
  }
}

TEST(Windows, NamesOutsideAsciiAreSplitLikeAnyOther) {
  TempFolder folder;
  const std::vector<std::string> names{
      "zdj\xc4\x99"
      "cie.tif",                               // Polish
      "\xcf\x86\xcf\x89\xcf\x84\xce\xbf.tif",  // Greek
      "\xe5\x86\x99\xe7\x9c\x9f.tif"};         // Japanese
  const cv::Mat source = patterned_image(24, 16);
  for (const std::string& name : names) save_image(in(folder.path(), name), source);

  const ProgramRun run = run_planesplit(folder.path(), with_arguments({"--jobs", "4"}));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(sorted_lines(run.out), announcements_of(names));
  for (const std::string& name : names) expect_exact_planes(folder.path(), name, source);
}

// The tests carry planesplit.exe's manifest. Where it makes UTF-8 the code page, as Windows 10
// version 1903 and later and Wine do, the narrow names the image library opens files by are
// UTF-8, so it opens a file of any name by that name.
TEST(Windows, TheManifestMakesUtf8TheCodePageOfNarrowNames) {
  EXPECT_EQ(GetACP(), static_cast<UINT>(CP_UTF8));
  TempFolder folder;
  const std::string name = "Za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87 \xf0\x9f\x93\xb7.jpg";  // Zażółć 📷
  write_file(in(folder.path(), name), "bytes");
  const std::string narrow = folder.path().u8string() + "\\" + name;
  std::FILE* file = std::fopen(narrow.c_str(), "rb");
  ASSERT_NE(file, nullptr) << "a name beyond ASCII cannot be opened by its UTF-8 spelling";
  std::fclose(file);
}

// A folder dropped on the program's icon, or sent to it, comes as its full path, drive letter
// and all, while the program runs in another folder, which gets nothing.
TEST(Windows, DroppedFoldersAreSplitUnderTheirFullPaths) {
  TempFolder top, elsewhere;
  const std::vector<std::string> dropped{"my photos",
                                         "Zdj\xc4\x99"
                                         "cia \xf0\x9f\x93\xb7"};
  const cv::Mat source = patterned_image(24, 16);
  std::vector<std::string> arguments, shown;
  for (const std::string& folder : dropped) {
    fs::create_directory(in(top.path(), folder));
    save_image(in(top.path(), folder) / "x.tif", source);
    arguments.push_back(in(top.path(), folder).u8string());
    shown.push_back(arguments.back() + "\\x.tif");
  }

  const ProgramRun run = run_planesplit(elsewhere.path(), with_arguments(arguments));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(sorted_lines(run.out), announcements_of(shown));
  for (const std::string& folder : dropped)
    expect_exact_planes(in(top.path(), folder), "x.tif", source);
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

TEST(Windows, PlanesAreWrittenByteForByteAndReplaceEarlierOnes) {
  TempFolder folder;
  save_image(folder / "x.tif", patterned_image(16, 16));
  save_image(folder / "y.jpg", noise_image(64, 64));  // Encoded bytes hold many line feeds.
  ASSERT_EQ(run_planesplit(folder.path()).status, 0);

  const cv::Mat changed = noise_image(16, 16);
  save_image(folder / "x.tif", changed);
  const ProgramRun again = run_planesplit(folder.path());
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.err, "");
  expect_exact_planes(folder.path(), "x.tif", changed);
  for (const char* plane : {"R_y.jpg", "G_y.jpg", "B_y.jpg"}) {
    EXPECT_TRUE(is_whole_jpeg(folder / plane)) << plane;
  }
}

// An argument no Windows folder could be, or one the command interpreter cannot work in, is a
// usage error before any folder is touched: "plain", named first, is not split.
TEST(Windows, ArgumentsWindowsCannotListAreRefusedBeforeAnyFolderIsTouched) {
  TempFolder top;
  fs::create_directory(top / "plain");
  save_image(top / "plain" / "x.jpg", patterned_image(16, 16));
  const std::string quote =
      "Windows names cannot hold '\"' (a folder ending in a backslash is given as "
      "\"C:\\photos\\\\\" or C:\\photos)";
  const std::string network =
      "the command interpreter cannot work in a folder given by its network path "
      "(\\\\server\\share\\...); map the share to a drive letter and run planesplit there";
  const std::pair<std::string, std::string> cases[] = {
      // "P:\photos\wow!\", quoted, arrives so: Windows' rules make \" a quote.
      {"wow!\"", quote},
      {"x\"y", quote},
      {"a*", "Windows names cannot hold '*'"},
      {"pl?in", "Windows names cannot hold '?'"},
      {"<>", "Windows names cannot hold '<'"},
      {"a|b", "Windows names cannot hold '|'"},
      {"plain:stream", "Windows names cannot hold ':'"},
      {"\\\\server\\share\\photos", network},
      {"\\\\?\\UNC\\server\\share", network},
      {"//server/share/x", network},
      {"\\\\?\\unix\\tmp",
       "the command interpreter cannot work in a folder given in the \\\\?\\ or \\\\.\\ form; "
       "give its path from its drive letter (C:\\...)"},
      {"missing", "No such file or directory"},
  };
  for (const auto& [argument, reason] : cases) {
    const ProgramRun run = run_planesplit(top.path(), with_arguments({"plain", argument}));
    EXPECT_EQ(run.status, 2) << argument;
    EXPECT_EQ(run.out, "") << argument;
    EXPECT_EQ(sorted_lines(run.err),
              std::vector<std::string>{"planesplit: '" + argument + "': " + reason +
                                       " (try 'planesplit --help')"});
  }
  EXPECT_FALSE(fs::exists(top / "plain" / "images.txt"));
  EXPECT_FALSE(fs::exists(top / "plain" / "R_x.jpg"));
}

// `folder`'s path in Wine's own form for a path outside its drives, "\\?\unix\...", which the
// interpreter cannot work in; empty where the tests do not run under Wine.
std::wstring in_wines_unix_form(const fs::path& folder) {
  using ToUnix = char* (*)(const wchar_t*);
  const FARPROC found =
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name");
  if (found == nullptr) return {};
  char* const unix_path =
      reinterpret_cast<ToUnix>(reinterpret_cast<void (*)()>(found))(folder.c_str());
  if (unix_path == nullptr) return {};
  std::string path(unix_path);
  HeapFree(GetProcessHeap(), 0, unix_path);
  std::replace(path.begin(), path.end(), '/', '\\');
  return L"\\\\?\\unix" + fs::u8path(path).wstring();
}

// A folder's path in the forms that pass it to the system as it is, or through more steps than
// the interpreter's longest path, is split as the folder it names; a device's name is no folder.
TEST(Windows, EveryPathToAFolderOnADriveIsTaken) {
  std::string steps;
  for (int i = 0; i < 130; ++i) steps += ".\\";
  for (const std::string form : {"\\\\?\\", "\\\\.\\", "steps"}) {
    TempFolder top;
    fs::create_directory(top / "plain");
    save_image(top / "plain" / "x.jpg", patterned_image(16, 16));
    const std::string path = form == "steps" ? steps + "plain" : form + (top / "plain").u8string();
    const ProgramRun run = run_planesplit(top.path(), with_arguments({path}));
    EXPECT_EQ(run.status, 0) << path << run.err;
    EXPECT_EQ(sorted_lines(run.out),
              std::vector<std::string>{"Mam tu taki obraz: " + path + "\\x.jpg"});
  }
  // Given so, a folder's name may end in a dot or a blank, which its path from the drive letter
  // would drop, naming another folder.
  for (const std::string end : {".", " "}) {
    TempFolder top;
    fs::create_directory(top / "photos");
    save_image(top / "photos" / "x.jpg", patterned_image(16, 16));
    const std::string path = "\\\\?\\" + (top / "photos").u8string() + end;
    ASSERT_TRUE(CreateDirectoryW(fs::u8path(path).c_str(), nullptr)) << path;
    const ProgramRun run = run_planesplit(top.path(), with_arguments({path}));
    EXPECT_EQ(run.status, 2) << path;
    EXPECT_EQ(sorted_lines(run.err),
              std::vector<std::string>{"planesplit: '" + path +
                                       "': the command interpreter cannot work in a folder "
                                       "whose name ends in a dot or a blank (try 'planesplit "
                                       "--help')"});
    EXPECT_FALSE(fs::exists(top / "photos" / "R_x.jpg")) << path;
    // Named so alone can it be removed.
    RemoveDirectoryW(fs::u8path(path).c_str());
  }
  TempFolder top;
  const ProgramRun device = run_planesplit(top.path(), with_arguments({"NUL"}));
  EXPECT_EQ(device.status, 2);
  EXPECT_EQ(
      sorted_lines(device.err),
      std::vector<std::string>{"planesplit: 'NUL' is not a folder (try 'planesplit --help')"});
}

// Named by a path the interpreter cannot work in, where it would list the Windows folder
// instead, a folder is refused before anything is written anywhere.
TEST(Windows, AFolderTheInterpreterCannotWorkInIsNeverListed) {
  TempFolder folder, elsewhere;
  save_image(folder / "x.jpg", patterned_image(16, 16));
  const std::wstring as_it_is = in_wines_unix_form(folder.path());
  if (as_it_is.empty()) GTEST_SKIP() << "a path in the unix form of Wine's own needs Wine";
  wchar_t windows_folder[MAX_PATH];
  ASSERT_GT(GetWindowsDirectoryW(windows_folder, MAX_PATH), 0U);
  const auto written_in = [](const fs::path& place) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(place)) {
      const std::string name = entry.path().filename().u8string();
      if (name.rfind(".planesplit", 0) == 0 || name == "images.txt") found.push_back(entry);
    }
    return found;
  };
  const std::vector<fs::path> before = written_in(windows_folder);

  const ProgramRun run =
      run_planesplit(elsewhere.path(), with_arguments({fs::path(as_it_is).u8string()}));
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  // Refused for its form, or for the drive's ':' a path of Wine's own holds.
  EXPECT_NE(run.err.find(" (try 'planesplit --help')"), std::string::npos) << run.err;
  EXPECT_EQ(written_in(windows_folder), before);
  EXPECT_EQ(written_in(folder.path()), std::vector<fs::path>{});
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

// Whether a job object given a memory limit tells it when asked.
bool job_objects_report_memory_limits() {
  const HANDLE job = CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_PROCESS_MEMORY;
  limits.ProcessMemoryLimit = SIZE_T{1} << 30;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION told{};
  const bool reported =
      job != nullptr &&
      SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) &&
      QueryInformationJobObject(job, JobObjectExtendedLimitInformation, &told, sizeof told,
                                nullptr) &&
      told.ProcessMemoryLimit == limits.ProcessMemoryLimit;
  if (job != nullptr) CloseHandle(job);
  return reported;
}

// In a job object that limits each process's memory, as a service host or a scheduler sets one,
// an image too large for the limit is refused before it is decoded; the others are split.
TEST(Windows, AnImageTooLargeForTheJobObjectsLimitIsRefusedAlone) {
  if (!job_objects_report_memory_limits()) {
    GTEST_SKIP() << "this system (Wine 8) does not report a job object's memory limit";
  }
  TempFolder folder;
  write_file(folder / "a_huge.jpg", jpeg_claiming(20000, 20000, noise_image(320, 240)));
  save_image(folder / "photo.jpg", patterned_image(16, 16));
  RunSettings limited;
  limited.memory_limit = 1L << 30;

  const ProgramRun run = run_planesplit(folder.path(), limited);
  EXPECT_EQ(run.status, 1);
  const std::vector<std::string> lines = sorted_lines(run.err);
  ASSERT_EQ(lines.size(), 1U) << run.err;
  EXPECT_EQ(lines[0].substr(0, lines[0].find(" GB;")),
            "planesplit: a_huge.jpg: cannot load: refused: decoding it needs 3.3")
      << run.err;
  EXPECT_NE(lines[0].find("(its job object's memory limit)"), std::string::npos) << run.err;
  EXPECT_TRUE(is_whole_jpeg(folder / "R_photo.jpg"));
}

TEST(Windows, NamesThatReachOutsideTheFolderAreRefused) {
  for (const std::string name : {"C:x.jpg", "x.jpg:stream", "sub\\x.jpg", "sub/x.jpg"}) {
    const SplitOutcome outcome = split_and_wait(name);
    EXPECT_EQ(told(outcome.problems),
              std::vector<std::string>{name + ": refused: the name holds a path separator"});
  }
}

// A hidden entry, which dir does not list, is never taken for a listed line's entry: the note on
// a name cut at a blank names the entry dir listed.
TEST(Windows, AHiddenEntryIsNeverTakenForAListedOne) {
  TempFolder folder;
  write_file(folder / "b.jpgx", "");
  write_file(folder / " b.jpgx", "");
  ASSERT_TRUE(SetFileAttributesW((folder / " b.jpgx").c_str(), FILE_ATTRIBUTE_HIDDEN));
  const ProgramRun run = run_planesplit(folder.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(sorted_lines(run.err),
            std::vector<std::string>{"planesplit: b.jpg: cannot load: No such file or directory"});
}

}  // namespace

// Windows' error codes as a file tool meets them, each told in words that fit it: the errno that
// says the same, or else the system's own words, never a made-up input/output error. And the
// names made in place for the calls that take no memory.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/file_system.h"
#include "platform/windows_support.h"
#include "support/temp_folder.h"

namespace {

TEST(WindowsErrors, BecomeTheErrnoThatSaysTheSame) {
  const std::pair<DWORD, int> cases[] = {
      {ERROR_FILE_NOT_FOUND, ENOENT},
      {ERROR_PATH_NOT_FOUND, ENOENT},
      {ERROR_BAD_NETPATH, ENOENT},
      {ERROR_ACCESS_DENIED, EACCES},
      {ERROR_DELETE_PENDING, EACCES},
      {ERROR_PRIVILEGE_NOT_HELD, EPERM},
      {ERROR_FILE_EXISTS, EEXIST},
      {ERROR_TOO_MANY_OPEN_FILES, EMFILE},
      {ERROR_NOT_SAME_DEVICE, EXDEV},
      {ERROR_DISK_FULL, ENOSPC},
      {ERROR_HANDLE_DISK_FULL, ENOSPC},
      {ERROR_FILE_TOO_LARGE, EFBIG},
      {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
      {ERROR_DIR_NOT_EMPTY, ENOTEMPTY},
      {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
      {ERROR_INVALID_HANDLE, EBADF},
      {ERROR_BROKEN_PIPE, EPIPE},
      {ERROR_BUSY, EBUSY},
      {ERROR_CRC, EIO},
      {ERROR_WRITE_FAULT, EIO},
      {ERROR_INVALID_NAME, EINVAL},
  };
  for (const auto& [code, expected] : cases) {
    EXPECT_EQ(errno_from_windows(code), expected) << code;
  }
}

// Newer than MinGW-w64's headers.
constexpr DWORD kDiskQuotaExceeded = 1295;
constexpr DWORD kCloudFileProviderNotRunning = 362;

TEST(WindowsErrors, WithoutAnErrnoKeepTheSystemsOwnWords) {
  for (const DWORD code : {DWORD{ERROR_SHARING_VIOLATION}, DWORD{ERROR_LOCK_VIOLATION},
                           DWORD{ERROR_NOT_READY}, kDiskQuotaExceeded, DWORD{ERROR_NETNAME_DELETED},
                           DWORD{ERROR_UNEXP_NET_ERR}, kCloudFileProviderNotRunning}) {
    const int error_number = errno_from_windows(code);
    EXPECT_GE(error_number, kWindowsError) << code;
    const std::string words = file_system::error_text(error_number);
    EXPECT_FALSE(words.empty()) << code;
    EXPECT_NE(words, std::strerror(EIO)) << code;
    EXPECT_EQ(words.find('\n'), std::string::npos) << code;
  }
}

// The folders the command interpreter cannot list are told apart before it is started: a process
// cannot even be started in a folder past MAX_PATH here, so this is checked on the paths alone.
TEST(InterpreterFolder, NetworkPathsAndPathsPastWhatCmdCanStartInAreToldWhy) {
  const std::wstring deep = L"C:\\" + std::wstring(250, L'd') + L"\\photos";
  const std::pair<std::wstring, const char*> cases[] = {
      {L"C:\\Users\\ana\\Pictures", nullptr},
      // Taken as a share's, and so the interpreter would list the Windows folder: the folder is
      // entered from its drive letter instead.
      {L"\\\\?\\C:\\Users\\ana", "in the \\\\?\\ or \\\\.\\ form"},
      {L"C:\\" + std::wstring(255, L'd'), nullptr},  // 258 characters: the longest cmd takes.
      {L"C:\\" + std::wstring(255, L'd') + L"\\",
       nullptr},  // The same, its separator the folder's.
      {L"\\\\server\\share\\photos", "given by its network path"},
      {L"\\\\?\\UNC\\server\\share", "given by its network path"},
      {deep, "whose path is longer than 258 characters (this one's has 260)"},
  };
  EXPECT_EQ(from_its_drive_letter(L"\\\\?\\C:\\Users"), L"C:\\Users");
  EXPECT_EQ(from_its_drive_letter(L"\\\\.\\d:\\x"), L"d:\\x");
  EXPECT_EQ(from_its_drive_letter(L"\\\\?\\UNC\\server"), L"\\\\?\\UNC\\server");
  for (const auto& [path, reason] : cases) {
    const auto told = interpreter_cannot_work_in(path);
    if (reason == nullptr) {
      EXPECT_FALSE(told) << *told;
    } else {
      ASSERT_TRUE(told) << reason;
      EXPECT_NE(told->find(reason), std::string::npos) << *told;
    }
  }
}

// A name made in place reads as the whole name converted, up to 1,023 UTF-16 units; a longer
// one, far longer than any file's, is said not to fit rather than cut, even where its last
// character is a surrogate pair that the room would split.
TEST(WideName, ReadsAsTheWholeNameConvertedOrDoesNotFit) {
  const std::string face = "\xf0\x9f\x98\x80";  // U+1F600, two UTF-16 units.
  const std::string fitting[] = {"", "photo.jpg",
                                 "zdj\xc4\x99"
                                 "cie \xe2\x82\xac.tif",
                                 std::string(1023, 'n'), std::string(1021, 'n') + face};
  for (const std::string& name : fitting) {
    const WideName converted(name);
    EXPECT_TRUE(converted.fits()) << name.size();
    EXPECT_EQ(std::wstring(converted.c_str()), wide(name)) << name.size();
  }
  for (const std::string& name : {std::string(1024, 'n'), std::string(1022, 'n') + face}) {
    EXPECT_FALSE(WideName(name).fits()) << name.size();
  }
}

// The run's temporaries are hidden, as a leading '.' hides nothing on Windows: dir would list
// the one it writes the listing into. The file that takes its name is shown like any other.
TEST(Temporaries, AreHiddenUntilTheyTakeTheirNames) {
  const TempFolder folder;
  const std::string temporary = (folder / "x.tmp").u8string();
  const std::string plane = (folder / "R_x.jpg").u8string();
  const int fd = file_system::create_new(temporary);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  ASSERT_EQ(file_system::close_file(fd), 0);
  const DWORD made = GetFileAttributesW(wide(temporary).c_str());
  ASSERT_NE(made, INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(made & FILE_ATTRIBUTE_HIDDEN, 0u);
  ASSERT_EQ(file_system::replace(temporary, plane), 0);
  const DWORD named = GetFileAttributesW(wide(plane).c_str());
  ASSERT_NE(named, INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(named & FILE_ATTRIBUTE_HIDDEN, 0u);
}

}  // namespace

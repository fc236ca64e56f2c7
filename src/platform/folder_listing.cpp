#include "platform/folder_listing.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/name_order.h"
#include "platform/whole_file.h"

namespace {

struct Entry {
  std::string name;
  struct stat status;
};

constexpr const char* kWorkingFolder = ".";

// The working folder's full path, so that a message tells which folder it was.
std::string working_folder_path() {
  const std::unique_ptr<char, void (*)(void*)> path(realpath(kWorkingFolder, nullptr), std::free);
  return path ? std::string(path.get()) : std::string(kWorkingFolder);
}

// Hidden entries stay hidden, as dir hides them, and a name that would break its line (or
// start a second one) cannot be listed faithfully at all.
bool is_listed_name(std::string_view name) {
  if (name == "." || name == "..") return true;
  return name.front() != '.' && name.find_first_of("\n\r") == std::string_view::npos;
}

// Reads the working folder's entries, following symbolic links; links that point nowhere are
// dropped.
bool read_entries(std::vector<Entry>& entries, int& error_number) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(kWorkingFolder), closedir);
  if (!dir) {
    error_number = errno;
    return false;
  }
  errno = 0;
  while (const dirent* item = readdir(dir.get())) {
    Entry entry{item->d_name, {}};
    if (is_listed_name(entry.name) &&
        fstatat(dirfd(dir.get()), item->d_name, &entry.status, 0) == 0) {
      entries.push_back(std::move(entry));
    }
    errno = 0;
  }
  error_number = errno;
  return error_number == 0;
}

std::string with_thousands_separators(unsigned long long value) {
  std::string digits = std::to_string(value);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) {
    digits.insert(static_cast<std::size_t>(at), ",");
  }
  return digits;
}

std::string right_aligned(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string date_and_time(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[32];
  std::strftime(text, sizeof text, "%m/%d/%Y  %I:%M %p", &local);
  return text;
}

std::string entry_line(const Entry& entry) {
  const std::string size_column =
      S_ISDIR(entry.status.st_mode)
          ? "    <DIR>          "
          : right_aligned(
                with_thousands_separators(static_cast<unsigned long long>(entry.status.st_size)),
                18) +
                " ";
  return date_and_time(entry.status.st_mtime) + size_column + entry.name + "\n";
}

std::string summary_lines(const std::vector<Entry>& entries, unsigned long long free_bytes) {
  unsigned long long files = 0, folders = 0, file_bytes = 0;
  for (const Entry& entry : entries) {
    if (S_ISDIR(entry.status.st_mode)) {
      ++folders;
    } else {
      ++files;
      file_bytes += static_cast<unsigned long long>(entry.status.st_size);
    }
  }
  return right_aligned(std::to_string(files), 16) + " File(s) " +
         right_aligned(with_thousands_separators(file_bytes), 14) + " bytes\n" +
         right_aligned(std::to_string(folders), 16) + " Dir(s) " +
         right_aligned(with_thousands_separators(free_bytes), 15) + " bytes free\n";
}

unsigned long long free_bytes_of_volume() {
  struct statvfs volume {};
  if (statvfs(kWorkingFolder, &volume) != 0) return 0;
  return static_cast<unsigned long long>(volume.f_bavail) * volume.f_frsize;
}

}  // namespace

CommandResult write_folder_listing(const std::string& listing_file) {
  std::vector<Entry> entries;
  int error_number = 0;
  if (!read_entries(entries, error_number)) {
    return CommandResult::failed(working_folder_path() + ": " + std::strerror(error_number));
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return listed_before(a.name, b.name); });

  std::string listing;
  for (const Entry& entry : entries) listing += entry_line(entry);
  listing += summary_lines(entries, free_bytes_of_volume());
  if (const auto write_failure = replace_files({{listing_file, listing}}).front()) {
    return CommandResult::failed(listing_file + ": " + *write_failure);
  }
  return {0, {}, std::move(listing)};
}

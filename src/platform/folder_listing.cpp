#include "platform/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string_view>
#include <vector>

namespace {

struct Entry {
  std::string name;
  struct stat status;
};

CommandResult failure(const std::string& file, int error_number) {
  return CommandResult::failed(file + ": " + std::strerror(error_number));
}

bool is_dot_entry(std::string_view name) { return name == "." || name == ".."; }

// Hidden entries stay hidden, as dir hides them, and a name that would break its line (or
// start a second one) cannot be listed faithfully at all.
bool is_listed_name(std::string_view name) {
  if (is_dot_entry(name)) return true;
  return name.front() != '.' && name.find_first_of("\n\r") == std::string_view::npos;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool listed_before(const Entry& a, const Entry& b) {
  const bool a_dot = is_dot_entry(a.name);
  if (a_dot != is_dot_entry(b.name)) return a_dot;
  const auto folded_less = [](char x, char y) { return ascii_lower(x) < ascii_lower(y); };
  if (std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                   folded_less)) {
    return true;
  }
  if (std::lexicographical_compare(b.name.begin(), b.name.end(), a.name.begin(), a.name.end(),
                                   folded_less)) {
    return false;
  }
  return a.name < b.name;
}

// Reads the folder's entries, following symbolic links; links that point nowhere are dropped.
bool read_entries(const std::string& folder, std::vector<Entry>& entries, int& error_number) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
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

bool is_sole_plain_file(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink == 1;
}

// Empties the plain file open as `fd` and makes its writes blocking again; closes it on failure.
int emptied(int fd) {
  if (ftruncate(fd, 0) == 0 && fcntl(fd, F_SETFL, 0) == 0) return fd;
  const int error_number = errno;
  close(fd);
  errno = error_number;
  return -1;
}

int created(const std::string& name) {
  return open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

// Opens `name` empty for writing without ever writing through it into another file. A plain
// file of its own is emptied in place, which works even in a folder the user may not write to;
// a symbolic link, a file with other hard links, a FIFO and the like are replaced by a new
// plain file. Returns -1 with errno set when neither can be done.
int open_listing_file(const std::string& name) {
  // Not following links, and not waiting for a reader should a FIFO have the name.
  const int fd = open(name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    if (is_sole_plain_file(fd)) return emptied(fd);
    close(fd);
  } else if (errno == ENOENT) {
    return created(name);
  } else if (errno != ELOOP && errno != ENXIO) {
    return -1;
  }
  if (unlink(name.c_str()) != 0) return -1;
  return created(name);
}

unsigned long long free_bytes_of(const std::string& folder) {
  struct statvfs volume {};
  if (statvfs(folder.c_str(), &volume) != 0) return 0;
  return static_cast<unsigned long long>(volume.f_bavail) * volume.f_frsize;
}

}  // namespace

CommandResult write_folder_listing(const std::string& folder, const std::string& listing_file) {
  // Created before the folder is read, as the interpreter's redirection would.
  const int fd = open_listing_file(listing_file);
  if (fd < 0) return failure(listing_file, errno);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(fdopen(fd, "w"), std::fclose);
  if (!out) {
    const int error_number = errno;
    close(fd);
    return failure(listing_file, error_number);
  }

  std::vector<Entry> entries;
  int error_number = 0;
  if (!read_entries(folder, entries, error_number)) {
    return CommandResult::failed(std::strerror(error_number));
  }
  std::sort(entries.begin(), entries.end(), listed_before);

  std::string listing;
  for (const Entry& entry : entries) listing += entry_line(entry);
  listing += summary_lines(entries, free_bytes_of(folder));

  const bool written = std::fwrite(listing.data(), 1, listing.size(), out.get()) == listing.size();
  const int write_error = errno;
  std::FILE* file = out.release();
  if (!written) {
    std::fclose(file);
    return failure(listing_file, write_error);
  }
  if (std::fclose(file) != 0) return failure(listing_file, errno);
  return {0, {}, std::move(listing)};
}

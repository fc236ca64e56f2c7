#include <algorithm>
#include <cstdint>
#include <ctime>
#include <string_view>
#include <utility>

#include "files/whole_file.h"
#include "listing/folder_listing.h"
#include "listing/name_order.h"
#include "platform/folder.h"

namespace {

// Hidden entries stay hidden, as dir hides them, and a name that would break its line (or
// start a second one) cannot be listed faithfully at all.
bool is_listed_name(std::string_view name) {
  if (name == "." || name == "..") return true;
  return name.front() != '.' && name.find_first_of("\n\r") == std::string_view::npos;
}

std::string with_thousands_separators(std::uint64_t value) {
  std::string digits = std::to_string(value);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) {
    digits.insert(static_cast<std::size_t>(at), ",");
  }
  return digits;
}

std::string right_aligned(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string date_and_time(const std::tm& when) {
  char text[32];
  std::strftime(text, sizeof text, "%m/%d/%Y  %I:%M %p", &when);
  return text;
}

std::string entry_line(const FolderEntry& entry) {
  const std::string size_column =
      entry.is_folder ? "    <DIR>          "
                      : right_aligned(with_thousands_separators(entry.size), 18) + " ";
  return date_and_time(entry.modified) + size_column + entry.name + "\n";
}

constexpr std::size_t kSummaryLines = 2;

std::string summary_lines(const FolderContents& folder) {
  std::uint64_t files = 0, folders = 0, file_bytes = 0;
  for (const FolderEntry& entry : folder.entries) {
    if (entry.is_folder) {
      ++folders;
    } else {
      ++files;
      file_bytes += entry.size;
    }
  }
  return right_aligned(std::to_string(files), 16) + " File(s) " +
         right_aligned(with_thousands_separators(file_bytes), 14) + " bytes\n" +
         right_aligned(std::to_string(folders), 16) + " Dir(s) " +
         right_aligned(with_thousands_separators(folder.free_bytes), 15) + " bytes free\n";
}

}  // namespace

// No system but Windows has its `dir`, so the listing is made here, in its layout.
FolderListing list_working_folder(const std::string& listing_file) {
  FolderContents folder;
  if (Failure failure = read_working_folder(is_listed_name, folder)) return {failure, {}, {}};
  std::sort(
      folder.entries.begin(), folder.entries.end(),
      [](const FolderEntry& a, const FolderEntry& b) { return listed_before(a.name, b.name); });

  std::string listing;
  std::vector<std::string> line_entries;
  for (const FolderEntry& entry : folder.entries) {
    listing += entry_line(entry);
    line_entries.push_back(entry.name);
  }
  listing += summary_lines(folder);
  line_entries.resize(line_entries.size() + kSummaryLines);
  if (Failure failure = replace_files({{listing_file, listing}}).front()) return {failure, {}, {}};
  return {{}, std::move(listing), std::move(line_entries)};
}

#include "planes/library_messages.h"

#include <array>
#include <utility>

namespace {

constexpr std::string_view kBlanks = " \t\r";

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// "a\n> b\n>   c" becomes "a b c".
std::string joined_lines(std::string_view text) {
  std::string line;
  for (const std::string& piece : printed_lines(text)) {
    std::string_view part = piece;
    if (!part.empty() && part.front() == '>') part = trimmed(part.substr(1));
    if (part.empty()) continue;
    if (!line.empty()) line += ' ';
    line += part;
  }
  return line;
}

// A failed CV_Assert names the check as it stands in the library's code, which may end in the
// message its authors wrote for it, as in
//   (int)tile_width0 > 0 && ... && "TIFF tile size is too large: >= 1Gb"
// That message, where there is one, is what a user can read; else the check itself.
constexpr std::string_view kFailedCheck = "error: (-215:Assertion failed) ";
std::string_view check_message(std::string_view check) {
  if (check.size() < 2 || check.back() != '"') return check;
  const std::size_t opening = check.rfind('"', check.size() - 2);
  if (opening == std::string_view::npos) return check;
  return check.substr(opening + 1, check.size() - opening - 2);
}

// The words of a cv::Exception's text, "OpenCV(V) FILE:LINE: error: (CODE:NAME) WORDS in
// function 'F'" with WORDS either on that line or, when they span lines, after it.
std::string exception_words(std::string_view text) {
  constexpr std::string_view kError = "error: (", kInFunction = "in function '";
  const std::size_t error = text.find(kError);
  const std::size_t code_end = text.find(") ", error);
  if (error == std::string_view::npos || code_end == std::string_view::npos) {
    return joined_lines(text);
  }
  std::string_view words = text.substr(code_end + 2);
  const std::size_t line_end = words.find('\n');
  const std::string_view first_line = words.substr(0, line_end);
  if (first_line.substr(0, kInFunction.size()) == kInFunction) {
    std::string spanning =
        line_end == std::string_view::npos ? std::string{} : joined_lines(words.substr(line_end));
    // A check without a message of its own starts its lines with a lone ':'.
    if (spanning.rfind(": ", 0) == 0) spanning.erase(0, 2);
    return spanning;
  }
  const std::size_t in_function = first_line.rfind(" " + std::string(kInFunction));
  words = trimmed(first_line.substr(0, in_function));
  if (text.substr(error, kFailedCheck.size()) == kFailedCheck) words = check_message(words);
  if (!words.empty() && words.back() == '.') words.remove_suffix(1);
  return std::string(words);
}

}  // namespace

LoaderComplaint loader_complaint(std::string_view printed) {
  constexpr std::array<std::pair<std::string_view, LoaderComplaint::Stage>, 2> kStages{{
      {"): can't read header: ", LoaderComplaint::Stage::kHeader},
      {"): can't read data: ", LoaderComplaint::Stage::kData},
  }};
  for (const auto& [marker, stage] : kStages) {
    const std::size_t at = printed.find(marker);
    if (at != std::string_view::npos) {
      return {stage, exception_words(printed.substr(at + marker.size()))};
    }
  }
  return {};
}

std::vector<std::string> printed_lines(std::string_view printed) {
  std::vector<std::string> lines;
  while (!printed.empty()) {
    const std::size_t end = printed.find('\n');
    const std::string_view line = trimmed(printed.substr(0, end));
    if (!line.empty()) lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    printed.remove_prefix(end + 1);
  }
  return lines;
}

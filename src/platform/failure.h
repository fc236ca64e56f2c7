#pragma once

#include <string>
#include <utility>

// One failure on its way from where it was met to the line that reports it: to which file, what
// was being done, and why: an error number (errno's, or on Windows a system code that errno has
// no value for), or the program's own words where no number says it. It becomes text once, in
// told(), where the message is written:
//
//   R_photo.jpg: cannot write: No space left on device
//   ^file        ^action       ^error_number (ENOSPC)
//
// A Failure made by because() is one, whatever its words; one made empty stands for success.
struct Failure {
  std::string file;
  std::string action;  // Empty where the file and the reason say enough.
  int error_number = 0;
  std::string reason;  // Used where error_number is 0.
  bool happened = false;

  [[nodiscard]] static Failure because(int error_number) {
    return {{}, {}, error_number, {}, true};
  }
  [[nodiscard]] static Failure because(std::string reason) {
    return {{}, {}, 0, std::move(reason), true};
  }

  // The same failure, said of `file_name` while doing `doing`.
  [[nodiscard]] Failure of(std::string file_name, std::string doing = {}) const& {
    return {std::move(file_name), std::move(doing), error_number, reason, happened};
  }

  [[nodiscard]] explicit operator bool() const { return happened; }

  [[nodiscard]] bool operator==(const Failure& other) const {
    return file == other.file && action == other.action && error_number == other.error_number &&
           reason == other.reason && happened == other.happened;
  }

  // "file: action: reason", leaving out what is empty.
  [[nodiscard]] std::string told() const;
};

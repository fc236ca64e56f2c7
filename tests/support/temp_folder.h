#pragma once

#include <filesystem>
#include <string>
#include <vector>

// A fresh folder under the system's temporary folder, removed with everything in it when the
// object goes. The folder can be entered by any user, so tests may run the program as another.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] std::filesystem::path operator/(const std::string& name) const {
    return path_ / name;
  }

 private:
  std::filesystem::path path_;
};

// Writes `bytes` into `file`, replacing what it held.
void write_file(const std::filesystem::path& file, const std::string& bytes);

// The whole content of `file`.
[[nodiscard]] std::string read_file(const std::filesystem::path& file);

// The names of the run's hidden temporaries (".planesplit-...") left in `folder`.
[[nodiscard]] std::vector<std::string> temporaries_left(const std::filesystem::path& folder);

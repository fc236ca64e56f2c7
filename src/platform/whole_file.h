#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One file to be written: its name in the working folder and all of its bytes.
struct FileContent {
  std::string name;
  std::string_view bytes;
};

// Puts each file's bytes into its working-folder file so that the file is either left as it was
// or holds all of its bytes, never part of them: the bytes go to a hidden temporary file first,
// which is flushed to the disk and then renamed over the name, in the order given. All the
// temporaries are written before any is flushed, so that the disk's journal commits can serve
// them together. A new file gets the permissions a plain file creation gives. A symbolic link
// in a file's place is replaced, not followed.
//
// Returns, for each file in order, the system's error text when it could not be written (its
// temporary then removed), or nothing when it was.
[[nodiscard]] std::vector<std::optional<std::string>> replace_files(
    const std::vector<FileContent>& files);

// A hidden temporary file in the working folder, made empty for another program to fill by name,
// as the command interpreter fills the file its output is redirected to. Going out of scope
// removes it, and so does an interruption, as it removes every temporary.
class ScratchFile {
 public:
  ScratchFile();
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  // 0, or the errno that kept it from being made.
  [[nodiscard]] int failure() const { return failure_; }
  [[nodiscard]] const std::string& name() const { return name_; }

 private:
  void remove_and_free();

  std::string name_;
  int failure_ = 0;
  std::ptrdiff_t slot_ = -1;  // Its place in the table of temporaries, while it has one.
};

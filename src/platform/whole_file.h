#pragma once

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

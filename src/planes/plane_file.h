#pragma once

#include <optional>
#include <string>
#include <string_view>

// Puts `bytes` into the working-folder file `name` so that the file is either left as it was
// or holds all of `bytes`, never part of them: the bytes go to a hidden temporary file first,
// which is flushed to the disk and then renamed over `name`. A new file gets the permissions a
// plain file creation gives. A symbolic link named `name` is replaced, not followed.
//
// Returns the system's error text when the file could not be written; the temporary is then
// removed.
[[nodiscard]] std::optional<std::string> replace_file(const std::string& name,
                                                      std::string_view bytes);

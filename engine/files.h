#pragma once
// Buffered files of the engine and the few file-system services it needs:
// owned C streams, exclusive creation of unique temporary files, and the
// comparison of two names that may spell one existing file.

#include <cstdio>
#include <memory>
#include <string>

namespace hydra {

struct fileCloser {
  void operator()(std::FILE* f) const noexcept {
    if (f != nullptr && f != stdout && f != stderr) std::fclose(f);
  }
};
using filePtr = std::unique_ptr<std::FILE, fileCloser>;

// Creates a new, uniquely named file in `directory` (the system temporary
// directory when empty), opened exclusively for binary update ("w+b"), so no
// other process can take the name between choosing and opening it. On success
// `name` receives the full path; on failure the result is empty.
[[nodiscard]] filePtr createTemporaryFile(const std::string& directory, std::string& name);

// True when the two names compare equal without regard to the case of a-z, or
// when both exist and name the same file (two spellings of one path).
[[nodiscard]] bool sameFileName(const std::string& a, const std::string& b);

// Removes a file by name; an empty name or a missing file is not an error.
void removeFile(const std::string& name) noexcept;

}  // namespace hydra

#pragma once
// Buffered files of the engine and the few file-system services it needs:
// owned C streams, scratch files that no name refers to, and the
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

// Creates a new scratch file in `directory` (the system temporary directory
// when empty), opened for binary update ("w+b"). The file has no name in the
// directory: it lives only as long as its handle, so nothing is left behind
// however the process ends. The result is empty on failure.
[[nodiscard]] filePtr createTemporaryFile(const std::string& directory);

// True when the two names compare equal without regard to the case of a-z, or
// when both exist and name the same file (two spellings of one path).
[[nodiscard]] bool sameFileName(const std::string& a, const std::string& b);

// Removes a file by name; an empty name or a missing file is not an error.
void removeFile(const std::string& name) noexcept;

}  // namespace hydra

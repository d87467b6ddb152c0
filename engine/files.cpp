#include "engine/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace hydra {

namespace {

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

// A file descriptor for a new file in `dir` that no name refers to.
int openNamelessFile(const std::filesystem::path& dir) {
#ifdef O_TMPFILE
  // Made without a name at all, so not even a kill in the next instant can
  // leave it behind.
  const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
#endif
  // File systems without nameless files: create a unique name exclusively
  // (O_CREAT | O_EXCL, so no other process can take it) and remove the name
  // at once; the file lives on through the descriptor.
  std::string pattern = (dir / "mirovandelXXXXXX").string();
  const int named = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (named < 0) return -1;
  ::unlink(pattern.c_str());
  return named;
}

}  // namespace

filePtr createTemporaryFile(const std::string& directory) {
  std::error_code ec;
  std::filesystem::path dir = directory.empty()
                                  ? std::filesystem::temp_directory_path(ec)
                                  : std::filesystem::path(directory);
  if (ec) dir = "/tmp";
  const int fd = openNamelessFile(dir);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "w+b");
  if (f == nullptr) {
    ::close(fd);
    return nullptr;
  }
  return filePtr(f);
}

bool sameFileName(const std::string& a, const std::string& b) {
  if (equalIgnoringCase(a, b)) return true;
  if (a.empty() || b.empty()) return false;
  std::error_code ec;
  const bool same = std::filesystem::equivalent(a, b, ec);
  return !ec && same;
}

void removeFile(const std::string& name) noexcept {
  if (!name.empty()) std::remove(name.c_str());
}

}  // namespace hydra

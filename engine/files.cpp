#include "engine/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>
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

// The path a file that does not exist yet would be created at: absolute,
// with symbolic links followed (a dangling one included) and "." and ".."
// taken out; empty when it cannot be worked out.
std::string resolvedPath(const std::string& name) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path p = fs::absolute(name, ec);
  struct stat link {};
  for (int hops = 0; !ec && hops < 40 && ::lstat(p.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
       ++hops) {
    const fs::path target = fs::read_symlink(p, ec);
    p = target.is_absolute() ? target : p.parent_path() / target;
  }
  if (ec) return {};
  p = fs::weakly_canonical(p, ec);
  return ec ? std::string() : p.lexically_normal().string();
}

}  // namespace

int openRegularDescriptor(const std::string& name, int flags) {
  const bool emptied = (flags & O_TRUNC) != 0;
  // Opened without blocking, so that a FIFO without a peer is refused at
  // once instead of waiting for one; not emptied until it is known to be a
  // regular file.
  int fd = -1;
  do {
    fd = ::open(name.c_str(), (flags & ~O_TRUNC) | O_NONBLOCK | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat status {};
  bool usable = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  if (usable) {
    const int kept = ::fcntl(fd, F_GETFL);
    usable = kept >= 0 && ::fcntl(fd, F_SETFL, kept & ~O_NONBLOCK) == 0 &&
             (!emptied || ::ftruncate(fd, 0) == 0);
  }
  if (!usable) {
    ::close(fd);
    return -1;
  }
  return fd;
}

filePtr openRegularFile(const std::string& name, const char* mode) {
  const std::string_view m = mode == nullptr ? std::string_view() : std::string_view(mode);
  const bool update = m.find('+') != std::string_view::npos;
  int flags = 0;
  switch (m.empty() ? '\0' : m.front()) {
    case 'r': flags = update ? O_RDWR : O_RDONLY; break;
    case 'w': flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; break;
    case 'a': flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; break;
    default: return nullptr;
  }
  const int fd = openRegularDescriptor(name, flags);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, mode);
  if (f == nullptr) ::close(fd);
  return filePtr(f);
}

std::string temporaryDirectory(const std::string& directory) {
  if (!directory.empty()) return directory;
  std::error_code ec;
  const std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  return ec ? std::string("/tmp") : dir.string();
}

filePtr createTemporaryFile(const std::string& directory) {
  const int fd = openNamelessFile(temporaryDirectory(directory));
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
  struct stat sa {};
  struct stat sb {};
  const bool hasA = ::stat(a.c_str(), &sa) == 0;
  const bool hasB = ::stat(b.c_str(), &sb) == 0;
  if (hasA && hasB) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  // One that exists and one that does not are two files.
  if (hasA || hasB) return false;
  const std::string pathA = resolvedPath(a);
  return !pathA.empty() && pathA == resolvedPath(b);
}

void removeFile(const std::string& name) noexcept {
  if (!name.empty()) std::remove(name.c_str());
}

}  // namespace hydra

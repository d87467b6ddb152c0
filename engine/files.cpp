#include "engine/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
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

std::string directoryOf(const std::string& name) {
  const std::filesystem::path parent = std::filesystem::path(name).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

void ownedDescriptor::reset(int fd) noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

namespace {

fileIdentity identityFrom(const struct stat& status) {
  return {static_cast<unsigned long long>(status.st_dev), static_cast<unsigned long long>(status.st_ino)};
}

}  // namespace

std::optional<fileIdentity> identityOf(int descriptor) {
  struct stat status {};
  if (descriptor < 0 || ::fstat(descriptor, &status) != 0) return std::nullopt;
  return identityFrom(status);
}

std::optional<fileIdentity> identityOf(const std::string& name, bool followLink) {
  struct stat status {};
  if (name.empty() || (followLink ? ::stat(name.c_str(), &status) : ::lstat(name.c_str(), &status)) != 0)
    return std::nullopt;
  return identityFrom(status);
}

wholeFileWriter::~wholeFileWriter() { abandon(); }

void wholeFileWriter::abandon() noexcept {
  file_.reset();
  if (!scratch_.empty() && directory_.get() >= 0) ::unlinkat(directory_.get(), scratch_.c_str(), 0);
  scratch_.clear();
  directory_.reset();
}

namespace {

// Scratch names beside a target: ".<target>.<host>.<process>.<tail>", so
// that a later run can tell whose a left-over one is.
std::string hostName() {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return "host";
  std::string name(host);
  for (char& c : name) {
    if (c == '/' || c == '.') c = '_';
  }
  return name;
}

std::string scratchPrefix(const std::string& base) {
  return "." + base + "." + hostName() + "." + std::to_string(::getpid()) + ".";
}

// A name for the scratch file, unlikely to be taken: a count and the clock
// after the prefix (a taken one is tried again).
std::string scratchName(const std::string& base) {
  static unsigned counter = 0;
  const auto now = static_cast<unsigned long long>(
      std::chrono::steady_clock::now().time_since_epoch().count());
  char tail[32];
  std::snprintf(tail, sizeof tail, "%x%llx", ++counter, now & 0xffffffULL);
  return scratchPrefix(base) + tail;
}

// A run killed between naming its scratch file and renaming it leaves the
// file behind (a kill that comes while the link waits for the directory
// takes effect once it is made). The next run beside it removes those whose
// process, on this host, has ended.
void removeLeftScratchFiles(int directory, const std::string& base) {
  const std::string ours = "." + base + "." + hostName() + ".";
  // Read with the C library: the standard directory iterator ends the
  // process where it cannot allocate. A directory that may be searched but
  // not read is left as it is.
  const int readable = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (readable < 0) return;
  DIR* listing = ::fdopendir(readable);
  if (listing == nullptr) {
    ::close(readable);
    return;
  }
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name(entry->d_name);
    if (name.substr(0, ours.size()) != ours) continue;
    const std::size_t dot = name.find('.', ours.size());
    if (dot == std::string_view::npos || dot == ours.size() || dot - ours.size() > 9) continue;
    long process = 0;
    bool digits = true;
    for (const char c : name.substr(ours.size(), dot - ours.size())) {
      digits = digits && c >= '0' && c <= '9';
      process = process * 10 + (c - '0');
    }
    if (!digits || process == ::getpid()) continue;
    if (::kill(static_cast<pid_t>(process), 0) != 0 && errno == ESRCH) ::unlinkat(directory, entry->d_name, 0);
  }
  ::closedir(listing);
}

}  // namespace

bool wholeFileWriter::begin(const std::string& target) {
  abandon();
  base_ = std::filesystem::path(target).filename().string();
  if (base_.empty() || base_ == "." || base_ == "..") return false;
  const std::string dir = directoryOf(target);
  // Held from here to the rename: every later step names files relative to
  // it. A directory that may be searched but not read is held all the same.
  int held = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (held < 0) held = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (held < 0) return false;
  directory_.reset(held);
  // Something other than a file in the name's place would only be replaced
  // by the rename (or make it fail at the end): refused at once, as an open
  // would refuse it.
  struct stat existing {};
  if (::fstatat(held, base_.c_str(), &existing, 0) == 0 && !S_ISREG(existing.st_mode)) {
    abandon();
    return false;
  }
  removeLeftScratchFiles(held, base_);
  int fd = -1;
#ifdef O_TMPFILE
  // Written without a name, and given one only to be renamed into place: a
  // run killed while it writes leaves nothing behind. The name is given
  // through /proc, which must be there.
  if (::access("/proc/self/fd", X_OK) == 0) fd = ::openat(held, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
#endif
  if (fd < 0) {
    // Elsewhere a unique name, created exclusively, is written under.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
      const std::string name = scratchName(base_);
      fd = ::openat(held, name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
      if (fd >= 0) scratch_ = name;
      else if (errno != EEXIST) break;
    }
    if (fd < 0) {
      abandon();
      return false;
    }
    // Made 0600 for its exclusive creation; the file it becomes gets the
    // mode a new file gets (umask is read by setting it back at once).
    const mode_t mask = ::umask(0);
    ::umask(mask);
    (void)::fchmod(fd, 0666 & ~mask);
  }
  std::FILE* f = ::fdopen(fd, "w+b");
  if (f == nullptr) {
    ::close(fd);
    abandon();
    return false;
  }
  file_.reset(f);
  return true;
}

bool wholeFileWriter::wouldReplace(const std::vector<fileIdentity>& files) const {
  struct stat entry {};
  if (directory_.get() < 0 || ::fstatat(directory_.get(), base_.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
    return false;
  const fileIdentity replaced = identityFrom(entry);
  for (const fileIdentity& file : files) {
    if (file == replaced) return true;
  }
  return false;
}

wholeFileWriter::outcome wholeFileWriter::commit(const std::vector<fileIdentity>& kept) {
  if (!file_) return outcome::failed;
  bool done = std::fflush(file_.get()) == 0 && std::ferror(file_.get()) == 0;
  if (done && scratch_.empty()) {
    // The nameless file gets a name of its own beside the target.
    const std::string self = "/proc/self/fd/" + std::to_string(::fileno(file_.get()));
    done = false;
    for (int attempt = 0; attempt < 100 && !done; ++attempt) {
      const std::string name = scratchName(base_);
      if (::linkat(AT_FDCWD, self.c_str(), directory_.get(), name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        scratch_ = name;
        done = true;
      } else if (errno != EEXIST) {
        break;
      }
    }
  }
  const bool closed = std::fclose(file_.release()) == 0;
  if (!done || !closed) {
    abandon();
    return outcome::failed;
  }
  // Judged last, in the directory the rename acts in.
  if (wouldReplace(kept)) {
    abandon();
    return outcome::refused;
  }
  if (::renameat(directory_.get(), scratch_.c_str(), directory_.get(), base_.c_str()) != 0) {
    abandon();
    return outcome::failed;
  }
  scratch_.clear();
  directory_.reset();
  return outcome::done;
}

namespace {

bool sameStatus(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

bool sameOpenedFile(int a, int b) {
  struct stat sa {};
  struct stat sb {};
  return a >= 0 && b >= 0 && ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sameStatus(sa, sb);
}

bool openedFileIsNamed(int descriptor, const std::string& name) {
  struct stat sa {};
  struct stat sb {};
  return descriptor >= 0 && !name.empty() && ::fstat(descriptor, &sa) == 0 &&
         ::stat(name.c_str(), &sb) == 0 && sameStatus(sa, sb);
}

void removeFile(const std::string& name) noexcept {
  if (!name.empty()) std::remove(name.c_str());
}

}  // namespace hydra

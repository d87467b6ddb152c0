#pragma once
// Buffered files of the engine and the few file-system services it needs:
// owned C streams, files opened only when they are regular files, scratch
// files that no name refers to, and the comparison of two names that may
// spell one file.

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hydra {

struct fileCloser {
  void operator()(std::FILE* f) const noexcept {
    if (f != nullptr && f != stdout && f != stderr) std::fclose(f);
  }
};
using filePtr = std::unique_ptr<std::FILE, fileCloser>;

// Opens a file like open(2) with `flags` (O_RDONLY, O_WRONLY | O_APPEND |
// O_CREAT, ...; O_TRUNC empties it), but never waits and takes nothing but a
// regular file: a FIFO, a device or a directory is refused at once, and a
// file is emptied only once it is known to be a regular one. The descriptor
// is closed on exec and blocks as usual from then on; -1 when refused.
[[nodiscard]] int openRegularDescriptor(const std::string& name, int flags);
// The same for a C stream with an fopen mode ("r", "rb", "w", "w+b", "a");
// empty when refused.
[[nodiscard]] filePtr openRegularFile(const std::string& name, const char* mode);

// The directory scratch files go to: `directory`, or the system temporary
// directory when it is empty (TMPDIR, else /tmp).
[[nodiscard]] std::string temporaryDirectory(const std::string& directory);

// Creates a new scratch file in `directory` (the system temporary directory
// when empty), opened for binary update ("w+b"). The file has no name in the
// directory: it lives only as long as its handle, so nothing is left behind
// however the process ends. The result is empty on failure.
[[nodiscard]] filePtr createTemporaryFile(const std::string& directory);

// The identity of a file (device and inode): what two names, or a name and
// an open descriptor, share when they are one file.
struct fileIdentity {
  unsigned long long device = 0;
  unsigned long long inode = 0;
  bool operator==(const fileIdentity&) const = default;
};
// The identity of an open descriptor; none when it cannot be told.
[[nodiscard]] std::optional<fileIdentity> identityOf(int descriptor);
// The identity of the file a name leads to (`followLink`), or of the name's
// own entry (a link itself when it is one); none when there is none.
[[nodiscard]] std::optional<fileIdentity> identityOf(const std::string& name, bool followLink);

// An open file descriptor, closed with its owner.
class ownedDescriptor {
 public:
  ownedDescriptor() = default;
  explicit ownedDescriptor(int fd) : fd_(fd) {}
  ownedDescriptor(const ownedDescriptor&) = delete;
  ownedDescriptor& operator=(const ownedDescriptor&) = delete;
  ~ownedDescriptor() { reset(); }
  void reset(int fd = -1) noexcept;
  [[nodiscard]] int get() const { return fd_; }

 private:
  int fd_ = -1;
};

// Writes a file whole or not at all: the bytes go to a new file beside
// `target` that no other process can write (nameless where the file system
// allows, else under a unique name created exclusively), which is given a
// unique name (".<name>.<host>.<process>.<tail>") and renamed over `target`
// once every byte has reached it. A reader of `target` sees the old file or
// the new one, never a mix, and `target` itself is never opened: where it is
// a link, the link is replaced, not the file it points to.
//
// The target's directory is opened once, by `begin`, and held until the
// rename: the scratch file is made, named, judged and renamed in that one
// directory, however the directories on the way to it are changed or
// swapped meanwhile. The scratch name is removed on every way out but a
// kill; one that a killed run left is removed by the next writer beside it
// on the same host.
class wholeFileWriter {
 public:
  enum class outcome { done, failed, refused };

  wholeFileWriter() = default;
  wholeFileWriter(const wholeFileWriter&) = delete;
  wholeFileWriter& operator=(const wholeFileWriter&) = delete;
  ~wholeFileWriter();

  // False when the scratch file cannot be created (a missing or read-only
  // directory, or a FIFO, device or directory standing at `target`).
  [[nodiscard]] bool begin(const std::string& target);
  [[nodiscard]] std::FILE* stream() const { return file_.get(); }
  // Whether the entry the rename would replace, itself (a link is not
  // followed), is now one of `files`; false when there is no entry.
  [[nodiscard]] bool wouldReplace(const std::vector<fileIdentity>& files) const;
  // Flushes, checks, names and renames: failed when a write failed or the
  // rename did, refused when the entry has become one of `kept` just before
  // the rename. Either way the scratch file is removed and `target` stays as
  // it was.
  [[nodiscard]] outcome commit(const std::vector<fileIdentity>& kept);

 private:
  void abandon() noexcept;
  ownedDescriptor directory_;
  filePtr file_;
  std::string base_, scratch_;  // names within directory_
};

// The directory a file name lies in ("." for a bare name).
[[nodiscard]] std::string directoryOf(const std::string& name);

// True when the two names compare equal without regard to the case of a-z,
// when both exist and are one file (same device and inode: two spellings,
// a link), or when neither exists and both resolve to one path (symbolic
// links followed, "." and ".." taken out).
[[nodiscard]] bool sameFileName(const std::string& a, const std::string& b);

// Whether two open descriptors are one file (same device and inode), and
// whether a descriptor is the file a name now leads to (links followed);
// false where either cannot be told.
[[nodiscard]] bool sameOpenedFile(int a, int b);
[[nodiscard]] bool openedFileIsNamed(int descriptor, const std::string& name);

// Removes a file by name; an empty name or a missing file is not an error.
void removeFile(const std::string& name) noexcept;

}  // namespace hydra

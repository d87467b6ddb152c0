#include "engine/files.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unistd.h>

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

}  // namespace

filePtr createTemporaryFile(const std::string& directory, std::string& name) {
  name.clear();
  std::error_code ec;
  std::filesystem::path dir = directory.empty()
                                  ? std::filesystem::temp_directory_path(ec)
                                  : std::filesystem::path(directory);
  if (ec) dir = "/tmp";
  std::string pattern = (dir / "mirovandelXXXXXX").string();
  // mkstemp creates and opens the file exclusively (O_CREAT | O_EXCL), so
  // two runs can never share or delete each other's scratch files.
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "w+b");
  if (f == nullptr) {
    ::close(fd);
    ::unlink(pattern.c_str());
    return nullptr;
  }
  name = pattern;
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

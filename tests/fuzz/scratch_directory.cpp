#include "tests/fuzz/scratch_directory.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace hydra::fuzz {

namespace fs = std::filesystem;

namespace {

// The process's scratch directory, made on first use and removed at exit.
class scratchRoot {
 public:
  scratchRoot() {
    std::error_code error;
    std::string pattern = (fs::temp_directory_path(error) / "mirovandel-fuzz-XXXXXX").string();
    if (error) return;
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~scratchRoot() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  scratchRoot(const scratchRoot&) = delete;
  scratchRoot& operator=(const scratchRoot&) = delete;

  [[nodiscard]] const fs::path& path() const { return path_; }

  // Removes everything inside, the directory itself stays.
  void empty() const {
    std::error_code error;
    for (fs::directory_iterator entry(path_, error), end; !error && entry != end;
         entry.increment(error)) {
      std::error_code ignored;
      fs::remove_all(entry->path(), ignored);
    }
  }

 private:
  fs::path path_;
};

const scratchRoot& root() {
  static const scratchRoot instance;
  return instance;
}

}  // namespace

std::string confinedText(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::replace(text.begin(), text.end(), '/', '_');
  return text;
}

bool writeFile(const char* name, const std::string& text) {
  std::FILE* f = std::fopen(name, "wb");
  if (f == nullptr) return false;
  const bool whole = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && whole;
}

scratchVisit::scratchVisit() {
  if (root().path().empty()) return;
  previous_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (previous_ < 0) return;
  entered_ = ::chdir(root().path().c_str()) == 0;
}

scratchVisit::~scratchVisit() {
  if (previous_ < 0) return;
  // Back where the process was: if that fails, nothing later can be trusted
  // to write where it means to.
  if (::fchdir(previous_) != 0) std::abort();
  ::close(previous_);
  if (entered_) root().empty();
}

}  // namespace hydra::fuzz

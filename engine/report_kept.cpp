// The report's kept range: lines written while it is kept are written again
// later by copying them from the report file itself, through writeLine, so
// they are paged as a second run writing them there would page them. Memory
// holds the range's start, the paging there and a few marks (status headers,
// lines whose text holds a line break), however many lines the range spans.
// The original paging is followed along the range, so each page header in it
// is known (and passed over) before it is read.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/model.h"
#include "engine/report.h"

namespace hydra {

namespace {

// A byte range of a file read a block at a time through its descriptor, so
// the stream that writes the file on is not moved.
class rangeReader {
 public:
  rangeReader(int fd, std::int64_t start, std::int64_t end) : fd_(fd), position_(start), end_(end) {}

  [[nodiscard]] std::int64_t position() const { return position_; }
  [[nodiscard]] bool atEnd() const { return position_ >= end_; }
  void moveTo(std::int64_t position) { position_ = position; }

  // Passes over `expected` when the range goes on with it.
  [[nodiscard]] bool skip(std::string_view expected) {
    while (!expected.empty()) {
      const std::string_view here = available(static_cast<std::int64_t>(expected.size()));
      if (here.empty() || expected.substr(0, here.size()) != here) return false;
      position_ += static_cast<std::int64_t>(here.size());
      expected.remove_prefix(here.size());
    }
    return true;
  }

  // The bytes up to `to`, or (atLineFeed) up to the next line feed before
  // it, which is left unread.
  [[nodiscard]] bool read(std::int64_t to, bool atLineFeed, std::string& text) {
    text.clear();
    while (position_ < to) {
      std::string_view here = available(to - position_);
      if (here.empty()) return false;
      const std::size_t feed = atLineFeed ? here.find('\n') : std::string_view::npos;
      if (feed != std::string_view::npos) here = here.substr(0, feed);
      text.append(here);
      position_ += static_cast<std::int64_t>(here.size());
      if (feed != std::string_view::npos) break;
    }
    return true;
  }

 private:
  static constexpr std::size_t blockSize = 8192;

  // Up to `wanted` bytes from the position on, within the range and the
  // block; empty at the end of the range or when the file cannot be read.
  std::string_view available(std::int64_t wanted) {
    const std::int64_t limit = std::min(end_, position_ + wanted);
    if (position_ >= limit) return {};
    const auto blockEnd = blockStart_ + static_cast<std::int64_t>(block_.size());
    if (position_ < blockStart_ || position_ >= blockEnd) {
      if (!load()) return {};
    }
    const auto from = static_cast<std::size_t>(position_ - blockStart_);
    const auto n = static_cast<std::size_t>(
        std::min<std::int64_t>(limit, blockStart_ + static_cast<std::int64_t>(block_.size())) - position_);
    return {block_.data() + from, n};
  }

  bool load() {
    block_.resize(static_cast<std::size_t>(std::min<std::int64_t>(blockSize, end_ - position_)));
    blockStart_ = position_;
    std::size_t filled = 0;
    while (filled < block_.size()) {
      const ssize_t n = ::pread(fd_, block_.data() + filled, block_.size() - filled,
                                static_cast<off_t>(position_) + static_cast<off_t>(filled));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      filled += static_cast<std::size_t>(n);
    }
    block_.resize(filled);
    return filled > 0;
  }

  int fd_;
  std::int64_t position_;
  std::int64_t end_;
  std::vector<char> block_;
  std::int64_t blockStart_ = 0;
};

}  // namespace

bool keepLines(model& m) {
  dropKeptLines(m);
  reportState& r = m.reportWriter;
  std::FILE* f = m.files.reportFile;
  if (f != nullptr) {
    const int access = ::fcntl(::fileno(f), F_GETFL);
    const std::int64_t start = ::ftello(f);
    if (access < 0 || (access & O_ACCMODE) != O_RDWR || start < 0) return false;
    r.keptStart = start;
  }
  r.keptFile = f;
  r.keptLineNumber = r.lineNumber;
  r.keptPageNumber = r.pageNumber;
  r.keepingLines = true;
  return true;
}

void dropKeptLines(model& m) {
  reportState& r = m.reportWriter;
  r.keepingLines = false;
  r.keptFile = nullptr;
  r.keptStart = 0;
  r.keptMarks = std::vector<reportState::keptMark>();
}

void writeKeptLinesAgain(model& m) {
  reportState& r = m.reportWriter;
  if (!r.keepingLines) return;
  const std::vector<reportState::keptMark> marks = std::move(r.keptMarks);
  std::FILE* f = r.keptFile;
  const std::int64_t start = r.keptStart;
  int lineNumber = r.keptLineNumber;  // the paging as the range was written
  int pageNumber = r.keptPageNumber;
  dropKeptLines(m);
  if (f == nullptr || f != m.files.reportFile) return;
  // What was written must be in the file before it is read back.
  if (std::fflush(f) != 0) {
    r.reportWriteFailed = true;
    return;
  }
  const std::int64_t end = ::ftello(f);
  rangeReader in(::fileno(f), start, end);
  std::string text;
  std::size_t next = 0;
  auto markHere = [&] { return next < marks.size() && marks[next].start == in.position(); };
  auto copyMark = [&] {
    const reportState::keptMark& k = marks[next++];
    if (k.statusHeader) {
      writeStatusHeader(m);
    } else {
      if (!in.skip("\n  ") || !in.read(k.end, false, text)) return false;
      writeLine(m, text);
    }
    in.moveTo(k.end);
    lineNumber = k.lineNumber;
    pageNumber = k.pageNumber;
    return true;
  };
  // A range that no longer reads as it was written (another run writing the
  // same report over it) is copied no further.
  while (!in.atEnd()) {
    if (markHere()) {
      if (!copyMark()) break;
      continue;
    }
    if (m.report.reportEnabled && lineNumber == m.report.pageSize) {
      pageNumber += 1;
      lineNumber = 3;
      if (!in.skip(pageHeaderText(m, pageNumber))) break;
      if (markHere()) {
        if (!copyMark()) break;
        continue;
      }
    }
    const std::int64_t to = next < marks.size() ? marks[next].start : end;
    if (!in.skip("\n  ") || !in.read(to, true, text)) break;
    writeLine(m, text);
    lineNumber += 1;
  }
}

}  // namespace hydra

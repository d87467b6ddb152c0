// The results line and its timestamp.

#include "evaluation/results_line.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <string_view>
#include <system_error>
#include <iomanip>
#include <sstream>

#include "engine/files.h"

namespace mirovandel {

std::string padNumber(std::int32_t value, std::int32_t width, char fill) {
  std::ostringstream out;
  out << std::setw(width) << std::setfill(fill) << value;
  return out.str();
}

std::string timestampText(const std::tm& local) {
  return padNumber(local.tm_mday, 2, '0') + "/" + padNumber(local.tm_mon + 1, 2, '0') + "/" +
         padNumber(local.tm_year + 1900, 0, '0') + "-" + padNumber(local.tm_hour, 2, '0') + ":" +
         padNumber(local.tm_min, 2, '0') + ":" + padNumber(local.tm_sec, 2, '0') + " ";
}

std::string timestampText(std::time_t when) {
  const std::tm* local = std::localtime(&when);
  if (local == nullptr) return timestampText(std::tm{});
  return timestampText(*local);
}

std::int32_t indexToChoice(std::int32_t v) {
  if (v == 0) return 0;
  if (v == 1) return -1;
  return v - 1;
}

void appendFixed(std::string& text, double x, int decimals) {
  // The largest double has 309 digits before the point.
  std::array<char, 400> digits{};
  const auto [end, error] =
      std::to_chars(digits.data(), digits.data() + digits.size(), x, std::chars_format::fixed, decimals);
  if (error == std::errc{}) {
    text.append(digits.data(), end);
    return;
  }
  std::array<char, 400> printed{};
  const int n = std::snprintf(printed.data(), printed.size(), "%.*f", decimals, x);
  if (n > 0) text.append(printed.data(), std::min(static_cast<std::size_t>(n), printed.size() - 1));
}

std::string resultsLine(const runNames& names, const telvo::solutionModena& study,
                        hydra::engine& engine) {
  using telvo::solutionModena;
  // Numbers go straight into the text: a stream would format each through
  // printf (some 2,000 of them per line).
  std::string line;
  line.reserve(32768);
  auto field = [&line](std::string_view text) {
    line.append(text);
    line.push_back(' ');
  };
  auto number = [&line](double x, int decimals) {
    appendFixed(line, x, decimals);
    line.push_back(' ');
  };
  line.append(names.timestamp);
  field(names.modelName);
  field(names.secondModelName);
  field(names.jobId);
  field(names.mode);

  for (std::size_t k = 0; k < 3; ++k) number(study.objectives.at(k)->value, 5);
  for (std::size_t k = 0; k < 3; ++k) number(study.constraints.at(k)->violation, 5);

  std::array<char, 256> idBuffer{};
  for (std::int32_t i = 1; i <= solutionModena::reportedNodeCount; ++i) {
    const auto k = static_cast<std::size_t>(i - 1);
    idBuffer[0] = '\0';
    (void)engine.getNodeId(i, idBuffer.data());
    field(idBuffer.data());
    number(static_cast<double>(study.minPressures.at(k)) - solutionModena::requiredPressure, 2);
    number(static_cast<double>(study.maxPressures.at(k)) - solutionModena::requiredPressure, 2);
    number(static_cast<double>(study.maxWaterAges.at(k)), 2);
  }
  std::array<char, 16> choice{};
  for (std::int32_t j = 1; j <= solutionModena::pipeCount; ++j) {
    const auto k = static_cast<std::size_t>(j - 1);
    idBuffer[0] = '\0';
    (void)engine.getLinkId(j, idBuffer.data());
    field(idBuffer.data());
    number(static_cast<double>(study.pipeLeakVolumes.at(k)), 2);
    const auto [end, error] = std::to_chars(choice.data(), choice.data() + choice.size(),
                                            indexToChoice(study.decisionVariables.at(k)->getIndex()));
    field(std::string_view(choice.data(), error == std::errc{} ? static_cast<std::size_t>(end - choice.data()) : 0));
  }
  line.push_back('\n');
  return line;
}

std::string identifierRefusal(hydra::engine& engine) {
  using telvo::solutionModena;
  std::array<char, 256> id{};
  // A tab or another control character splits the line for a reader that
  // splits at white space, as the command line's arguments would.
  auto holdsBlank = [&id] {
    for (const char* c = id.data(); *c != '\0'; ++c) {
      const auto b = static_cast<unsigned char>(*c);
      if (b <= 0x20 || b == 0x7F) return true;
    }
    return false;
  };
  auto refusal = [&id](const char* kind) {
    return std::string("Error: ") + kind + " identifier (" + id.data() +
           ") holds a blank or a control character, which would split its field of the "
           "results line.";
  };
  for (std::int32_t i = 1; i <= solutionModena::reportedNodeCount; ++i) {
    id[0] = '\0';
    (void)engine.getNodeId(i, id.data());
    if (holdsBlank()) return refusal("node");
  }
  for (std::int32_t j = 1; j <= solutionModena::pipeCount; ++j) {
    id[0] = '\0';
    (void)engine.getLinkId(j, id.data());
    if (holdsBlank()) return refusal("pipe");
  }
  return {};
}

resultsFile::~resultsFile() { (void)close(); }

bool resultsFile::open(const std::string& fileName) {
  (void)close();
  // Read too, to find the end of the last whole line; a file that may only
  // be written is still appended to.
  descriptor_ = hydra::openRegularDescriptor(fileName, O_RDWR | O_APPEND | O_CREAT);
  if (descriptor_ < 0 && errno == EACCES)
    descriptor_ = hydra::openRegularDescriptor(fileName, O_WRONLY | O_APPEND | O_CREAT);
  return descriptor_ >= 0;
}

namespace {

// Reads exactly `size` bytes at `offset`; false on an error or a short read.
bool readAt(int descriptor, char* into, std::size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t n = ::pread(descriptor, into, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    into += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

// Cuts the file back to the end of its last line: what follows the last line
// feed is the start of a line whose writer was killed in the middle of its
// write (between two pages), and a line appended to it would not be whole.
// A file without a line feed is emptied. False when a fragment is there and
// cannot be cut; true when there is none or it cannot be read.
bool dropFragment(int descriptor) {
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) return true;
  const off_t size = status.st_size;
  char last = '\n';
  if (size == 0 || !readAt(descriptor, &last, 1, size - 1) || last == '\n') return true;
  std::array<char, 65536> chunk{};
  off_t keep = size - 1;  // the last byte is no line feed
  while (keep > 0) {
    const off_t from = std::max<off_t>(0, keep - static_cast<off_t>(chunk.size()));
    const auto n = static_cast<std::size_t>(keep - from);
    if (!readAt(descriptor, chunk.data(), n, from)) return false;
    const std::string_view text(chunk.data(), n);
    if (const std::size_t feed = text.rfind('\n'); feed != std::string_view::npos) {
      keep = from + static_cast<off_t>(feed) + 1;
      break;
    }
    keep = from;
  }
  int code = -1;
  do {
    code = ::ftruncate(descriptor, keep);
  } while (code != 0 && errno == EINTR);
  return code == 0;
}

}  // namespace

bool resultsFile::append(const std::string& line) {
  if (descriptor_ < 0) return false;
  // Held from the look at the file's end until the line is whole or cut off
  // again. Where the file system cannot lock, the line is still written in
  // one append, and nothing is cut: another writer may be in the middle of
  // its line.
  int locked = -1;
  do {
    locked = ::flock(descriptor_, LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  if (locked == 0 && !dropFragment(descriptor_)) {
    (void)::flock(descriptor_, LOCK_UN);
    return false;
  }
  ssize_t written = 0;
  do {
    written = ::write(descriptor_, line.data(), line.size());
  } while (written < 0 && errno == EINTR);
  const bool whole = written == static_cast<ssize_t>(line.size());
  if (!whole && written > 0) {
    // Part of the line reached the file: the append put it at the end, and
    // the descriptor's offset stands just after it. Cut it off, so the next
    // line does not start on a fragment; but never a line that a writer
    // without the lock appended since.
    const off_t end = ::lseek(descriptor_, 0, SEEK_CUR);
    struct stat now {};
    if (end >= written && ::fstat(descriptor_, &now) == 0 && now.st_size == end)
      (void)::ftruncate(descriptor_, end - written);
  }
  if (locked == 0) (void)::flock(descriptor_, LOCK_UN);
  return whole;
}

bool resultsFile::close() {
  if (descriptor_ < 0) return true;
  const int code = ::close(descriptor_);
  descriptor_ = -1;
  return code == 0;
}

}  // namespace mirovandel

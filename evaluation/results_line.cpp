// The results line and its timestamp.

#include "evaluation/results_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <iomanip>
#include <sstream>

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

std::string resultsLine(const runNames& names, const telvo::solutionModena& study,
                        hydra::engine& engine) {
  using telvo::solutionModena;
  std::ostringstream line;
  line << names.timestamp << names.modelName << " " << names.secondModelName << " "
       << names.jobId << " " << names.mode << " ";

  line << std::fixed << std::setprecision(5);
  for (std::size_t k = 0; k < 3; ++k) line << study.objectives.at(k)->value << " ";
  for (std::size_t k = 0; k < 3; ++k) line << study.constraints.at(k)->violation << " ";

  line << std::setprecision(2);
  std::array<char, 256> idBuffer{};
  for (std::int32_t i = 1; i <= solutionModena::reportedNodeCount; ++i) {
    const auto k = static_cast<std::size_t>(i - 1);
    idBuffer[0] = '\0';
    (void)engine.getNodeId(i, idBuffer.data());
    line << idBuffer.data() << " "
         << static_cast<double>(study.minPressures.at(k)) - solutionModena::requiredPressure << " "
         << static_cast<double>(study.maxPressures.at(k)) - solutionModena::requiredPressure << " "
         << static_cast<double>(study.maxWaterAges.at(k)) << " ";
  }
  for (std::int32_t j = 1; j <= solutionModena::pipeCount; ++j) {
    const auto k = static_cast<std::size_t>(j - 1);
    idBuffer[0] = '\0';
    (void)engine.getLinkId(j, idBuffer.data());
    line << idBuffer.data() << " " << static_cast<double>(study.pipeLeakVolumes.at(k)) << " "
         << indexToChoice(study.decisionVariables.at(k)->getIndex()) << " ";
  }
  line << "\n";
  return line.str();
}

resultsFile::~resultsFile() { (void)close(); }

bool resultsFile::open(const std::string& fileName) {
  (void)close();
  do {
    descriptor_ = ::open(fileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  } while (descriptor_ < 0 && errno == EINTR);
  return descriptor_ >= 0;
}

bool resultsFile::append(const std::string& line) {
  if (descriptor_ < 0) return false;
  ssize_t written = 0;
  do {
    written = ::write(descriptor_, line.data(), line.size());
  } while (written < 0 && errno == EINTR);
  if (written == static_cast<ssize_t>(line.size())) return true;
  if (written > 0) {
    // Part of the line reached the file: the append put it at the end, and
    // the descriptor's offset stands just after it. Cut it off, so the next
    // line does not start on a fragment; but never a line that another run
    // appended since.
    const off_t end = ::lseek(descriptor_, 0, SEEK_CUR);
    struct stat now {};
    if (end >= written && ::fstat(descriptor_, &now) == 0 && now.st_size == end)
      (void)::ftruncate(descriptor_, end - written);
  }
  return false;
}

bool resultsFile::close() {
  if (descriptor_ < 0) return true;
  const int code = ::close(descriptor_);
  descriptor_ = -1;
  return code == 0;
}

}  // namespace mirovandel

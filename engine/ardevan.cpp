// Model lifecycle of the engine: opening (files, sizing pass, allocation,
// reading and set-up), closing, and the slots that need no component.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/ardevan.h"
#include "engine/binaryfiles.h"
#include "engine/files.h"
#include "engine/hydraulics.h"
#include "engine/quality.h"
#include "engine/reader.h"
#include "engine/report.h"
#include "engine/rules.h"
#include "engine/setup.h"
#include "engine/sparse.h"
#include "engine/status.h"

namespace hydra {

namespace {

std::string text(const char* s) { return s == nullptr ? std::string() : std::string(s); }

bool anythingOpen(const model& m) {
  return m.flags.modelOpen || m.files.inputFile || m.files.reportFile != nullptr ||
         m.files.outputFile || m.files.hydraulicsFile || m.files.periodFile ||
         !m.nodes.empty();
}

// The report's lines while the network is read, held in memory: the report
// is opened and emptied only once it has been judged against every file the
// network names (its hydraulics file, a second report), so that a refused
// run leaves the report, and whatever it is a link to, as it was.
class heldReport {
 public:
  explicit heldReport(fileState& files) : files_(files), stream_(::open_memstream(&text_, &size_)) {}
  heldReport(const heldReport&) = delete;
  heldReport& operator=(const heldReport&) = delete;
  ~heldReport() {
    if (files_.reportFile == stream_) files_.reportFile = nullptr;
    if (stream_ != nullptr) std::fclose(stream_);
    std::free(text_);
  }
  // Null when no memory was left for it.
  [[nodiscard]] std::FILE* stream() const { return stream_; }
  // The lines held so far; false when memory ran out for some of them.
  [[nodiscard]] bool text(std::string_view& out) {
    const bool whole = std::fflush(stream_) == 0 && std::ferror(stream_) == 0;
    out = text_ == nullptr ? std::string_view() : std::string_view(text_, size_);
    return whole;
  }

 private:
  fileState& files_;
  char* text_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* stream_;
};

// The name the report, as opened, clashes under: the report's own when it
// is the network, a caller's file or a file the network names; the named
// file's when that now leads to the network. Empty when it clashes with
// none. The names were judged before; this finds a link that another
// process put in a file's place since.
std::string openedReportClash(const fileState& f, int report) {
  const int input = f.inputFile ? ::fileno(f.inputFile.get()) : -1;
  if (sameOpenedFile(report, input)) return f.reportFileName;
  for (const std::string& name : f.protectedFileNames) {
    if (openedFileIsNamed(report, name)) return f.reportFileName;
  }
  // A used hydraulics file is open already; a saved one is only named.
  if (f.hydraulicsFile && sameOpenedFile(report, ::fileno(f.hydraulicsFile.get()))) return f.reportFileName;
  for (const std::string* named : {&f.hydraulicsFileName, &f.secondReportFileName}) {
    if (named == &f.hydraulicsFileName && f.hydraulicsFileMode == 2) continue;
    if (openedFileIsNamed(report, *named)) return f.reportFileName;
    if (openedFileIsNamed(input, *named)) return *named;
  }
  return {};
}

// Opens the report once the network is read, judged first by the names the
// network gave and then as opened, and empties it only then; what was
// written to it while reading follows. `code` is that of the reading: a
// clash (301) or a report that cannot be opened (303) replaces it, and
// either leaves every file untouched.
int placeReport(model& m, heldReport& held, int code) {
  fileState& f = m.files;
  f.reportFile = nullptr;
  if (code == errSameFileNames) return code;
  // Judged whatever the reading gave: a network with input errors still
  // names its files, and its report would be emptied over them.
  if (checkFileNames(m) != 0) return errSameFileNames;
  // Linux has no share-deny mode for other writers: the report is simply
  // created for writing (a regular file only, never waited on), and for
  // reading too where it may be, so that lines can be copied back from it.
  bool readable = true;
  int fd = openRegularDescriptor(f.reportFileName, O_RDWR | O_CREAT);
  if (fd < 0) {
    readable = false;
    fd = openRegularDescriptor(f.reportFileName, O_WRONLY | O_CREAT);
  }
  if (fd < 0) return errOpenReport;
  if (std::string clash = openedReportClash(f, fd); !clash.empty()) {
    ::close(fd);
    f.clashingFileName = std::move(clash);
    return errSameFileNames;
  }
  std::FILE* stream = ::ftruncate(fd, 0) == 0 ? ::fdopen(fd, readable ? "w+" : "w") : nullptr;
  if (stream == nullptr) {
    ::close(fd);
    return errOpenReport;
  }
  f.reportOwned.reset(stream);
  f.reportFile = stream;
  std::string_view text;
  const bool whole = held.text(text);
  // A short write leaves the stream's error flag, which the caller reads.
  if (std::fwrite(text.data(), 1, text.size(), stream) != text.size()) m.reportWriter.reportWriteFailed = true;
  if (!whole && code <= 100) code = errMemory;
  return code;
}

}  // namespace

void copyId(const std::string& id, char* out) {
  if (out == nullptr) return;
  const std::size_t n = std::min<std::size_t>(id.size(), maxIdLength);
  std::memcpy(out, id.data(), n);
  out[n] = '\0';
}

ardevan::~ardevan() {
  if (anythingOpen(m_)) closeModel();
}

int ardevan::openModel(const char* inputFileName, const char* reportFileName,
                       const char* outputFileName) {
  // A model still open (or half-opened by a failed call) is closed first, so
  // nothing of it leaks and no file of it stays open.
  if (anythingOpen(m_)) closeModel();

  model& m = m_;
  m.flags = lifecycleFlags{};
  m.flags.warningCode = 0;
  m.reportWriter.firstFileError = 0;
  m.reportWriter.firstFileErrorText.clear();
  m.reportWriter.memoryExhausted = false;
  m.report.messagesOn = 1;
  m.report.reportEnabled = 1;
  initRules(m);

  fileState& f = m.files;
  f.clashingFileName.clear();
  f.inputFileName = text(inputFileName);
  f.reportFileName = text(reportFileName);
  f.outputFileName = text(outputFileName);
  f.outputFileMode = f.outputFileName.empty() ? 2 : 1;

  // Judged before any file is opened: the report is emptied when it is
  // opened, so a report that is the network or a caller's file would cost
  // it its contents.
  int code = 0;
  if (std::optional<std::string> clash = clashingOpenedFileName(f)) {
    f.clashingFileName = std::move(*clash);
    code = errSameFileNames;
  }
  if (code == 0) {
    // A FIFO or a device would be read forever or block: regular files only.
    f.inputFile = openRegularFile(f.inputFileName, "r");
    if (!f.inputFile) code = errOpenInput;
  }
  // The report's lines wait in memory until the network has named its
  // files (see placeReport).
  std::optional<heldReport> held;
  if (code == 0) {
    if (f.reportFileName.empty()) {
      f.reportFile = stdout;
    } else {
      held.emplace(f);
      f.reportFile = held->stream();
      if (f.reportFile == nullptr) code = errMemory;
    }
  }
  if (code != 0) {
    errorReport(m, code);
    return code;
  }

  code = readSizes(m);
  if (code <= 100) code = std::max(code, allocateTables(m));
  if (code <= 100) code = std::max(code, readNetwork(m));

  m.reader.clearLists();

  if (f.hydraulicsFileMode == 0 && code <= 100) code = std::max(code, openHydraulicsFile(m));
  if (held) code = placeReport(m, *held, code);
  held.reset();

  if (code == 0) {
    if (m.report.summaryOn) writeSummary(m);
    writeTimeLine(m, "Analysis begun %s");
    m.flags.modelOpen = true;
    return 0;
  }
  errorReport(m, code);
  return code;
}

int ardevan::closeModel() {
  model& m = m_;
  if (m.flags.modelOpen) {
    // Closing frees and closes everything however short memory is: a closing
    // line that finds none is left out.
    try {
      writeTimeLine(m, "Analysis ended %s");
    } catch (const std::bad_alloc&) {
      m.reportWriter.memoryExhausted = true;
    }
  }
  dropKeptLines(m);

  if (m.flags.qualityOpen) closeQualitySolver(m);
  if (m.flags.hydraulicsOpen) closeHydraulicSolver(m);
  freeSparse(m);
  freeTables(m);

  fileState& f = m.files;
  if (f.periodFile) {
    f.periodFile.reset();
    removeFile(f.tempFileName);
    f.tempFileName.clear();
  }
  f.inputFile.reset();
  f.reportOwned.reset();
  f.reportFile = nullptr;
  f.hydraulicsFile.reset();
  f.outputFile.reset();
  // Scratch files are deleted once; their names are forgotten so that a
  // second close can never remove a file some other run created since.
  if (f.hydraulicsFileMode == 2) {
    removeFile(f.hydraulicsFileName);
    f.hydraulicsFileName.clear();
  }
  if (f.outputFileMode == 2) {
    removeFile(f.outputFileName);
    f.outputFileName.clear();
  }

  m.flags.modelOpen = false;
  m.flags.hydraulicsOpen = false;
  m.flags.hydraulicsSaved = false;
  m.flags.qualityOpen = false;
  m.flags.resultsSaved = false;
  return 0;
}

int ardevan::getErrorText(int code, char* buffer, int maxLength) {
  if (buffer == nullptr || maxLength < 0) return errParameter;
  const std::string t = statusText(code);
  const std::size_t n = std::min<std::size_t>(t.size(), static_cast<std::size_t>(maxLength));
  std::memcpy(buffer, t.data(), n);
  buffer[n] = '\0';
  return n == 0 ? errParameter : 0;
}

int ardevan::getVersion(int* version) {
  if (version != nullptr) *version = engineVersion;
  return 0;
}

int ardevan::writeReportLine(const char* line) {
  if (!m_.flags.modelOpen) return errNoModel;
  writeLine(m_, line == nullptr ? "" : line);
  return 0;
}

bool ardevan::keepReportLines() { return keepLines(m_); }
void ardevan::writeKeptReportLinesAgain() { writeKeptLinesAgain(m_); }
void ardevan::dropKeptReportLines() { dropKeptLines(m_); }

}  // namespace hydra

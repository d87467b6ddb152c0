// Model lifecycle of the engine: opening (files, sizing pass, allocation,
// reading and set-up), closing, and the slots that need no component.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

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

// Opens the report without emptying it, and empties it only once the file
// opened is known to be neither the network nor a caller's file: the names
// were judged before, but another process may have put a link in the
// report's place since (301, the report named, nothing written).
int openReport(fileState& f) {
  bool readable = true;
  int fd = openRegularDescriptor(f.reportFileName, O_RDWR | O_CREAT);
  if (fd < 0) {
    readable = false;
    fd = openRegularDescriptor(f.reportFileName, O_WRONLY | O_CREAT);
  }
  if (fd < 0) return errOpenReport;
  bool clash = sameOpenedFile(fd, ::fileno(f.inputFile.get()));
  for (const std::string& name : f.protectedFileNames) clash = clash || openedFileIsNamed(fd, name);
  if (clash) {
    ::close(fd);
    f.clashingFileName = f.reportFileName;
    return errSameFileNames;
  }
  std::FILE* stream = ::ftruncate(fd, 0) == 0 ? ::fdopen(fd, readable ? "w+" : "w") : nullptr;
  if (stream == nullptr) {
    ::close(fd);
    return errOpenReport;
  }
  f.reportOwned.reset(stream);
  f.reportFile = stream;
  return 0;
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
  int code = clashingOpenedFileName(f) ? errSameFileNames : 0;
  if (code == 0) {
    // A FIFO or a device would be read forever or block: regular files only.
    f.inputFile = openRegularFile(f.inputFileName, "r");
    if (!f.inputFile) code = errOpenInput;
  }
  if (code == 0) {
    if (f.reportFileName.empty()) {
      f.reportFile = stdout;
    } else {
      // Linux has no share-deny mode for other writers: the report is simply
      // created for writing (a regular file only, never waited on), and for
      // reading too where it may be, so that lines can be copied back from it.
      code = openReport(f);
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

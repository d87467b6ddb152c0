// Slots around the binary files, the report and the saved network.

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "engine/ardevan.h"
#include "engine/binaryfiles.h"
#include "engine/files.h"
#include "engine/model.h"
#include "engine/report.h"
#include "engine/sections.h"
#include "engine/setup.h"
#include "engine/status.h"
#include "engine/writer.h"

namespace hydra {

void ardevan::setProtectedFiles(std::vector<std::string> names) {
  m_.files.protectedFileNames = std::move(names);
}

std::string ardevan::errorText(int code) const { return hydra::errorText(m_, code); }

int ardevan::firstFileError(std::string& text) const {
  text = m_.reportWriter.firstFileError == 0 ? std::string() : m_.reportWriter.firstFileErrorText;
  return m_.reportWriter.firstFileError;
}

int ardevan::saveModel(const char* fileName) {
  if (!m_.flags.modelOpen) return errNoModel;
  return writeNetworkFile(m_, fileName == nullptr ? std::string() : std::string(fileName));
}

int ardevan::saveHydraulicsFile(const char* fileName) {
  if (!m_.files.hydraulicsFile || !m_.flags.hydraulicsSaved) return errNoHydraulics;
  if (fileName == nullptr || *fileName == '\0') return errOpenHydraulics;
  return copyHydraulicsFile(m_, fileName);
}

int ardevan::useHydraulicsFile(const char* fileName) {
  if (!m_.flags.modelOpen) return errNoModel;
  if (m_.flags.hydraulicsOpen) return errSolverActiveForFile;
  fileState& f = m_.files;
  // A scratch file of an earlier run is given up here; its name is about to
  // be replaced, so it would otherwise stay on disk.
  if (f.hydraulicsFileMode == 2) {
    f.hydraulicsFile.reset();
    removeFile(f.hydraulicsFileName);
  }
  f.hydraulicsFile.reset();
  // Kept whole: a cut name could point at some other file.
  f.hydraulicsFileName = fileName == nullptr ? std::string() : std::string(fileName);
  f.hydraulicsFileMode = 0;
  m_.flags.hydraulicsSaved = true;
  const int code = openHydraulicsFile(m_);
  if (code != 0) {
    f.hydraulicsFile.reset();
    f.hydraulicsFileName.clear();
    f.hydraulicsFileMode = 2;
    m_.flags.hydraulicsSaved = false;
  }
  return code;
}

int ardevan::writeReport() {
  if (!m_.flags.resultsSaved) return errNoResults;
  const int code = writeFullReport(m_);
  if (code != 0) errorReport(m_, code);
  return code;
}

int ardevan::resetReport() {
  if (!m_.flags.modelOpen) return errNoModel;
  setReportDefaults(m_);
  for (int i = 1; i <= m_.counts.nodeCount; ++i) m_.nodes[static_cast<std::size_t>(i)].reported = 0;
  for (int k = 1; k <= m_.counts.linkCount; ++k) m_.links[static_cast<std::size_t>(k)].reported = 0;
  return 0;
}

int ardevan::setReportOption(const char* text) {
  if (!m_.flags.modelOpen) return errNoModel;
  const std::string line = text == nullptr ? std::string() : std::string(text);
  if (line.size() > 1000) return errFormat;
  // A second report refused here is 250, no 301 of the model's: the file a
  // 301 named stays the one its message gives.
  const std::string judged = m_.files.clashingFileName;
  const int code = readReportLine(m_, line);
  m_.files.clashingFileName = judged;
  return code > 0 ? errFormat : 0;
}

}  // namespace hydra

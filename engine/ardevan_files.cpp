// Slots around the binary files, the report and the saved network.

#include <cstdio>

#include "engine/ardevan.h"
#include "engine/binaryfiles.h"
#include "engine/report.h"
#include "engine/sections.h"
#include "engine/setup.h"
#include "engine/status.h"
#include "engine/writer.h"

namespace hydra {

int ardevan::saveModel(const char* fileName) {
  if (!m_.flags.modelOpen) return errNoModel;
  return writeNetworkFile(m_, fileName == nullptr ? std::string() : std::string(fileName));
}

int ardevan::saveHydraulicsFile(const char*) {
  if (!m_.files.hydraulicsFile || !m_.flags.hydraulicsSaved) return errNoHydraulics;
  return errOpenHydraulics;  // completed by the binary files component
}

int ardevan::useHydraulicsFile(const char*) {
  if (!m_.flags.modelOpen) return errNoModel;
  if (m_.flags.hydraulicsOpen) return errSolverActiveForFile;
  return errOpenHydraulics;  // completed by the binary files component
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
  if (readReportLine(m_, line) > 0) return errFormat;
  return 0;
}

}  // namespace hydra

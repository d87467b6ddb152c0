// Water quality slots: guards, flags and error reports around the quality
// simulation component.

#include <algorithm>
#include <string>

#include "engine/ardevan.h"
#include "engine/binaryfiles.h"
#include "engine/quality.h"
#include "engine/report.h"
#include "engine/status.h"

namespace hydra {

int ardevan::saveHydraulics() {
  if (!m_.flags.hydraulicsSaved) return errNoHydraulics;
  const std::uint8_t kept = m_.options.qualityType;
  m_.options.qualityType = 0;
  const int code = solveQuality();
  m_.options.qualityType = kept;
  if (code != 0) errorReport(m_, code);
  return code;
}

int ardevan::solveQuality() {
  const bool moving = m_.options.qualityType != 0;
  if (moving) {
    consoleMessage("\n  o Computing water quality at hour ");
  } else {
    consoleMessage("\n  o Transferring results to file");
    consoleStatus("Saving results to file...");
  }
  int code = openQuality();
  if (code == 0) code = initQuality(1);
  if (code == 0) {
    std::int32_t t = 0;
    std::int32_t step = 0;
    do {
      code = runQuality(&t);
      if (code > 100) break;
      if (moving) consoleStatus("Computing water quality at hour " + clockTime(t));
      code = nextQuality(&step);
      if (code > 100) break;
    } while (step > 0);
  }
  closeQuality();
  return code;
}

int ardevan::openQuality() {
  m_.flags.qualityOpen = false;
  m_.flags.resultsSaved = false;
  if (!m_.flags.modelOpen) return errNoModel;
  if (!m_.flags.hydraulicsSaved) return errNoHydraulics;
  const int code = openQualitySolver(m_);
  if (code == 0) {
    m_.flags.qualityOpen = true;
  } else {
    errorReport(m_, code);
  }
  return code;
}

int ardevan::initQuality(int saveFlag) {
  if (!m_.flags.qualityOpen) return errQualityNotOpen;
  int code = initQualitySolver(m_);
  m_.flags.resultsSaved = false;
  m_.flags.savingResults = false;
  if (code <= 100 && saveFlag != 0) {
    code = std::max(code, openOutputFile(m_));
    if (code == 0) m_.flags.savingResults = true;
  }
  return code;
}

int ardevan::runQuality(std::int32_t* time) {
  std::int32_t local = 0;
  if (time == nullptr) time = &local;
  *time = 0;
  if (!m_.flags.qualityOpen) return errQualityNotOpen;
  const int code = qualityRun(m_, time);
  if (code != 0) errorReport(m_, code);
  return code;
}

int ardevan::nextQuality(std::int32_t* step) {
  std::int32_t local = 0;
  if (step == nullptr) step = &local;
  *step = 0;
  if (!m_.flags.qualityOpen) return errQualityNotOpen;
  const int code = qualityNext(m_, step);
  if (code == 0 && m_.flags.savingResults && *step == 0) m_.flags.resultsSaved = true;
  if (code != 0) errorReport(m_, code);
  return code;
}

int ardevan::stepQuality(std::int32_t* timeLeft) {
  std::int32_t local = 0;
  if (timeLeft == nullptr) timeLeft = &local;
  *timeLeft = 0;
  if (!m_.flags.qualityOpen) return errQualityNotOpen;
  const int code = qualityStepOnce(m_, timeLeft);
  if (code == 0 && m_.flags.savingResults && *timeLeft == 0) m_.flags.resultsSaved = true;
  if (code != 0) errorReport(m_, code);
  return code;
}

int ardevan::closeQuality() {
  if (!m_.flags.modelOpen) return errNoModel;
  if (m_.flags.qualityOpen) closeQualitySolver(m_);
  m_.flags.qualityOpen = false;
  return 0;
}

}  // namespace hydra

// Hydraulic analysis slots: guards, flags and error reports around the
// hydraulic cycle component.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/ardevan.h"
#include "engine/binaryfiles.h"
#include "engine/hydraulics.h"
#include "engine/outflow.h"
#include "engine/repeating_day.h"
#include "engine/report.h"
#include "engine/status.h"

namespace hydra {

int ardevan::solveHydraulics() {
  int code = openHydraulics();
  if (code == 0) code = initHydraulics(1);
  if (code == 0) {
    std::int32_t t = 0;
    std::int32_t step = 0;
    do {
      code = runHydraulics(&t);
      // A failed step ends the run: without this the clock would never move.
      if (code > 100) break;
      code = nextHydraulics(&step);
      if (code > 100) break;
    } while (step > 0);
  }
  closeHydraulics();
  return std::max<int>(code, m_.flags.warningCode);
}

int ardevan::openHydraulics() {
  m_.flags.hydraulicsOpen = false;
  m_.flags.hydraulicsSaved = false;
  if (!m_.flags.modelOpen) return errNoModel;
  if (m_.files.hydraulicsFileMode == 0) return errHydraulicsExternal;
  const int code = openHydraulicSolver(m_);
  if (code == 0) {
    m_.flags.hydraulicsOpen = true;
  } else {
    errorReport(m_, code);
  }
  return code;
}

int ardevan::initHydraulics(int flag) {
  m_.flags.hydraulicsSaved = false;
  m_.flags.warningCode = 0;
  if (!m_.flags.hydraulicsOpen) return errHydraulicsNotOpen;
  int code = 0;
  m_.flags.savingResults = false;
  if (flag % 10 > 0) {
    code = openHydraulicsFile(m_);
    if (code == 0) {
      m_.flags.savingResults = true;
    } else {
      errorReport(m_, code);
    }
  }
  m_.hydraulics.stepCount = 0;
  // Sized here so that the steps allocate nothing; the roots are taken by
  // the first step.
  m_.hydraulics.pcriticalRoots.assign(m_.nodes.size(), pcriticalRoot{});
  initHydraulicState(m_, flag / 10);
  if (m_.report.statusReport > 0) writeStatusHeader(m_);
  return code;
}

int ardevan::runHydraulics(std::int32_t* time) {
  std::int32_t local = 0;
  if (time == nullptr) time = &local;
  *time = 0;
  if (!m_.flags.hydraulicsOpen) return errHydraulicsNotOpen;
  setPressureDrivenCoefficients();
  m_.hydraulics.stepCount += 1;
  const int code = runHydraulicStep(m_, time);
  if (code != 0) errorReport(m_, code);
  return code;
}

int ardevan::runHydraulicsAgain(std::int32_t* time, const solvedStep& kept) {
  std::int32_t local = 0;
  if (time == nullptr) time = &local;
  *time = 0;
  if (!m_.flags.hydraulicsOpen) return errHydraulicsNotOpen;
  // The pressure-driven junctions' demands and coefficients come with the
  // kept step: they are the same at the same time of every day.
  m_.hydraulics.stepCount += 1;
  const int code = takeStepAgain(m_, kept, time);
  if (code != 0) errorReport(m_, code);
  return code;
}

void ardevan::setPressureDrivenCoefficients() {
  // Each pressure-driven junction's required demand and its coefficient
  // d / Pcritical^(1/n) for this step, with Pcritical in user pressure units
  // and d in user flow units. The root is constant over a run and taken
  // once; the coefficient is kept as the solver reads it.
  std::vector<pcriticalRoot>& roots = m_.hydraulics.pcriticalRoots;
  // A step run without initHydraulics sizes them itself.
  if (roots.size() != m_.nodes.size()) roots.assign(m_.nodes.size(), pcriticalRoot{});
  const double pressureUnits = m_.unitFactors[PRESSURE];
  const long long period = currentPeriod(m_);
  patternMemo memo;
  for (int i = 1; i <= m_.counts.nodeCount; ++i) {
    nodeRecord& node = m_.nodes[static_cast<std::size_t>(i)];
    const int model = node.outflowModel;
    if (model != 1 && model != 4 && model != 5) continue;
    const double pcritical = node.pCritical * pressureUnits;
    const double d = currentDemand(m_, i, period, memo);
    node.requiredDemand = d / m_.unitFactors[FLOW];
    const double n = node.emitterHeadlossExponent;
    double c = d * 1e4;
    if (pcritical > 0.0) {
      pcriticalRoot& r = roots[static_cast<std::size_t>(i)];
      const auto pcriticalBits = std::bit_cast<std::uint64_t>(pcritical);
      const auto exponentBits = std::bit_cast<std::uint64_t>(n);
      if (!r.taken || r.pcriticalBits != pcriticalBits || r.exponentBits != exponentBits) {
        r = {pcriticalBits, exponentBits, std::pow(pcritical, 1.0 / n), true};
      }
      c = d / r.root;
    }
    // A negative demand is a fixed inflow with no pressure law: no coefficient
    // (a negative one would be refused and leave the last step's standing).
    if (c < 0.0) c = 0.0;
    // Only junctions carry the coefficient, and a value that is not finite
    // leaves the last step's standing.
    if (i > m_.counts.junctionCount || !std::isfinite(c)) continue;
    node.pddCoefficient = c > 0.0 ? keptPddCoefficient(m_, c, n) : 0.0;
  }
}

int ardevan::nextHydraulics(std::int32_t* step) {
  std::int32_t local = 0;
  if (step == nullptr) step = &local;
  *step = 0;
  if (!m_.flags.hydraulicsOpen) return errHydraulicsNotOpen;
  const int code = nextHydraulicStep(m_, step);
  if (code == 0 && m_.flags.savingResults && *step == 0) m_.flags.hydraulicsSaved = true;
  if (code != 0) errorReport(m_, code);
  return code;
}

int ardevan::closeHydraulics() {
  if (!m_.flags.modelOpen) return errNoModel;
  // Also frees what a failed openHydraulics had already allocated.
  closeHydraulicSolver(m_);
  m_.flags.hydraulicsOpen = false;
  return 0;
}

int ardevan::beginHydraulicStep(std::int32_t* time) {
  std::int32_t local = 0;
  if (time == nullptr) time = &local;
  *time = 0;
  if (!m_.flags.hydraulicsOpen) return errHydraulicsNotOpen;
  *time = m_.times.hydraulicTime;
  updateDemands(m_);
  (void)applyControls(m_);
  return 0;
}

int ardevan::solveHydraulicStep() {
  if (!m_.flags.modelOpen) return errNoModel;
  if (!m_.flags.hydraulicsOpen) return errHydraulicsNotOpen;
  return solveCurrentStep(m_);
}

}  // namespace hydra

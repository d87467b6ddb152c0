// The checks after the second pass: unconnected junctions, the pattern and
// curve tables built from the collected lists, and the pump curve
// parameters. Each writes its messages and yields 200 on failure.

#include <cmath>
#include <limits>
#include <new>

#include "engine/model.h"
#include "engine/reader.h"
#include "engine/report.h"
#include "engine/setup.h"
#include "engine/status.h"
#include "engine/value_limits.h"

namespace hydra {

namespace {

constexpr int maxUnconnectedMessages = 10;
constexpr int maxTankSizeMessages = 10;

constexpr double pi = 3.141592654;
// The smallest unit factors (metres per foot, cubic metres per cubic foot):
// a size that stays finite divided by them stays finite in any units.
constexpr double smallestLengthFactor = 0.3048;
constexpr double smallestVolumeFactor = 0.3048 * 0.3048 * 0.3048;

bool finiteVolume(double volume) { return std::isfinite(volume / smallestVolumeFactor); }

bool finiteArea(double diameter) {
  const double d = diameter / smallestLengthFactor;
  return std::isfinite(pi * d * d / 4.0);
}

void writeCheckMessage(model& m, int code, std::string_view id) {
  writeLine(m, fillForm(inputErrorForm(code), id));
}

}  // namespace

int checkConnectivity(model& m) {
  std::vector<int> tally;
  try {
    tally.assign(m.nodes.size(), 0);
  } catch (const std::bad_alloc&) {
    return errMemory;
  }
  for (int k = 1; k <= m.counts.linkCount; ++k) {
    const linkRecord& link = m.links[static_cast<std::size_t>(k)];
    tally[static_cast<std::size_t>(link.fromNode)] += 1;
    tally[static_cast<std::size_t>(link.toNode)] += 1;
  }
  int found = 0;
  for (int j = 1; j <= m.counts.junctionCount; ++j) {
    if (tally[static_cast<std::size_t>(j)] != 0) continue;
    if (found < maxUnconnectedMessages) {
      writeCheckMessage(m, errUnconnected, m.nodes[static_cast<std::size_t>(j)].id);
    }
    found += 1;
  }
  return found > 0 ? errInputFile : 0;
}

bool finiteTankSize(double diameter, double minVolume, double initialVolume, double maxVolume) {
  return finiteArea(diameter) && finiteVolume(minVolume) && finiteVolume(initialVolume) &&
         finiteVolume(maxVolume);
}

bool finiteElevation(double elevation) { return std::isfinite(elevation / smallestLengthFactor); }

bool finiteTankHeads(double elevation, double initialLevel, double minLevel, double maxLevel) {
  for (const double level : {initialLevel, minLevel, maxLevel}) {
    if (!finiteElevation(level) || !finiteElevation(elevation + level)) return false;
  }
  return true;
}

bool usableTankArea(double diameter) {
  // Feet are the smaller lengths: the area in square feet of a diameter in
  // feet is the smallest it can be.
  const double area = pi * diameter * diameter / 4.0;
  return area > 0.0 && std::isfinite(largestFlow / area);
}

bool storableQuality(double value) { return std::fabs(value) <= std::numeric_limits<float>::max(); }

int checkTankSizes(model& m) {
  int found = 0;
  for (int j = 1; j <= m.counts.tankCount; ++j) {
    const tankRecord& t = m.tanks[static_cast<std::size_t>(j)];
    // Tanks without a volume curve were checked as their lines were read.
    if (t.volumeCurve <= 0 || static_cast<std::size_t>(t.volumeCurve) >= m.curves.size()) continue;
    const curveRecord& c = m.curves[static_cast<std::size_t>(t.volumeCurve)];
    const int n = c.pointCount();
    if (n < 1 || c.yValues.size() != c.xValues.size()) continue;
    // The sizes the set-up derives from the curve.
    const double* x = c.xValues.data();
    const double* y = c.yValues.data();
    const double minVolume = interpolate(n, x, y, t.minLevel);
    const double maxVolume = interpolate(n, x, y, t.maxLevel);
    const double initialVolume = interpolate(n, x, y, t.initialLevel);
    const double slope = (c.yValues.back() - c.yValues.front()) / (c.xValues.back() - c.xValues.front());
    const double diameter = slope > 0.0 ? std::sqrt(4.0 * 0.31830988614222805 * slope) : 0.0;
    // The mixing zone, a fraction of at most 1 of the maximum volume, is
    // finite with it. A curve whose volumes do not rise is told as such by
    // the tank set-up (225).
    if (std::isfinite(slope) && finiteTankSize(diameter, minVolume, initialVolume, maxVolume) &&
        (diameter == 0.0 || usableTankArea(diameter))) {
      continue;
    }
    if (found < maxTankSizeMessages) {
      const std::string_view id = t.node >= 0 && static_cast<std::size_t>(t.node) < m.nodes.size()
                                      ? std::string_view(m.nodes[static_cast<std::size_t>(t.node)].id)
                                      : std::string_view();
      writeLine(m, fillForm(inputErrorForm(errNumber), sectionKind(sTANKS), id));
      writeLine(m, "");
    }
    found += 1;
  }
  return found > 0 ? errInputFile : 0;
}

int buildPatterns(model& m) {
  try {
    for (const listEntry& entry : m.reader.patternList) {
      if (entry.id == m.options.defaultPatternId) m.options.defaultPattern = entry.index;
      if (entry.index < 0 || static_cast<std::size_t>(entry.index) >= m.patterns.size()) continue;
      patternRecord& pattern = m.patterns[static_cast<std::size_t>(entry.index)];
      pattern.id = entry.id;
      if (entry.values.empty()) {
        pattern.factors.assign(1, 1.0);
      } else {
        pattern.factors = entry.values;
      }
    }
  } catch (const std::bad_alloc&) {
    return errMemory;
  }
  return 0;
}

int buildCurves(model& m) {
  try {
    for (const listEntry& entry : m.reader.curveList) {
      if (entry.index < 1 || static_cast<std::size_t>(entry.index) >= m.curves.size()) continue;
      curveRecord& curve = m.curves[static_cast<std::size_t>(entry.index)];
      curve.id = entry.id;
      const std::size_t n = entry.values.size();
      bool rising = n > 0 && entry.values2.size() == n;
      for (std::size_t i = 0; rising && i < n; ++i) {
        const double limit = i + 1 < n ? entry.values[i + 1] : 1e10;
        if (!(entry.values[i] < limit)) rising = false;
      }
      if (!rising) {
        writeCheckMessage(m, errCurveX, entry.id);
        return errInputFile;
      }
      curve.xValues = entry.values;
      curve.yValues = entry.values2;
    }
  } catch (const std::bad_alloc&) {
    return errMemory;
  }
  return 0;
}

bool fitPowerCurve(double h0, double h1, double h2, double q1, double q2, double& a, double& b,
                   double& c) {
  constexpr double tiny = 1e-6;
  if (h0 < tiny || h0 - h1 < tiny || h1 - h2 < tiny || q1 < tiny || q2 - q1 < tiny) return false;
  const double a1 = h0;
  const double h4 = h0 - h1;
  const double h5 = h0 - h2;
  const double c1 = std::log(h5 / h4) / std::log(q2 / q1);
  if (c1 <= 0.0 || c1 > 20.0) return false;
  const double b1 = -h4 / std::pow(q1, c1);
  if (b1 >= 0.0) return false;
  a = a1;
  b = b1;
  c = c1;
  return true;
}

int setPumpParameters(model& m) {
  for (int p = 1; p <= m.counts.pumpCount; ++p) {
    pumpRecord& pump = m.pumps[static_cast<std::size_t>(p)];
    const linkRecord& link = m.links[static_cast<std::size_t>(pump.link)];
    if (pump.curveType == 0) {
      pump.shutoffHead = 0.0;
      pump.curveCoefficient = -8.814 * link.minorLoss;
      pump.curveExponent = -1.0;
      pump.maxHead = 1e10;
      pump.maxFlow = 1e10;
      pump.initialFlow = 1.0;
      continue;
    }
    if (pump.curveType != 3) continue;  // a curve given as numbers in its [PUMPS] line
    if (pump.headCurve <= 0 || static_cast<std::size_t>(pump.headCurve) >= m.curves.size()) {
      writeCheckMessage(m, errNoPumpCurve, link.id);
      return errInputFile;
    }
    const curveRecord& curve = m.curves[static_cast<std::size_t>(pump.headCurve)];
    const std::vector<double>& x = curve.xValues;
    const std::vector<double>& y = curve.yValues;
    const std::size_t n = x.size();
    // Every curve read has a point; an empty one is never indexed.
    if (n == 0 || y.size() != n) {
      writeCheckMessage(m, errPumpCurve, link.id);
      return errInputFile;
    }
    // A single design point (q1, h1) stands for a power curve with a
    // shutoff head of 1.33334 h1 that falls to no head at 2 q1; three points
    // from zero flow are fitted as they are.
    double h0 = 0.0, h1 = 0.0, h2 = 0.0, q1 = 0.0, q2 = 0.0;
    bool power = false;
    if (n == 1) {
      h1 = y[0];
      q1 = x[0];
      h0 = 1.33334 * h1;
      q2 = 2.0 * q1;
      h2 = 0.0;
      power = true;
    } else if (n == 3 && x[0] == 0.0) {
      h0 = y[0];
      q1 = x[1];
      h1 = y[1];
      q2 = x[2];
      h2 = y[2];
      power = true;
    }
    if (power) {
      double a = 0.0, b = 0.0, c = 0.0;
      if (!fitPowerCurve(h0, h1, h2, q1, q2, a, b, c)) {
        writeCheckMessage(m, errPumpCurve, link.id);
        return errInputFile;
      }
      pump.curveType = 1;
      pump.shutoffHead = -a;
      pump.curveCoefficient = -b;
      pump.curveExponent = c;
      pump.initialFlow = q1;
      pump.maxFlow = std::pow(-a / b, 1.0 / c);
      pump.maxHead = h0;
      continue;
    }
    pump.curveType = 2;
    for (std::size_t j = 1; j < n; ++j) {
      if (!(y[j] < y[j - 1])) {
        writeCheckMessage(m, errPumpCurve, link.id);
        return errInputFile;
      }
    }
    pump.maxFlow = x[n - 1];
    pump.initialFlow = (x[0] + pump.maxFlow) / 2.0;
    pump.maxHead = y[0];
  }
  return 0;
}

}  // namespace hydra

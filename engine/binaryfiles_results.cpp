// The results file: prolog, energy section, one block of node and link
// results per reporting period (or one block of a time statistic computed
// over a period scratch file), reaction totals and epilog. Values are in the
// user's units. The read-backs used by the report are here too.

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/binaryfiles.h"
#include "engine/binaryio.h"
#include "engine/files.h"
#include "engine/model.h"
#include "engine/quality.h"
#include "engine/report.h"
#include "engine/status.h"

namespace hydra {

namespace {

using binary::byteBlock;

// This constant is used only for the cross-section area pi/4 * d^2 in the velocity block.
constexpr double pi = 3.14159265358979323846;

// Item counts are cast to size_t for the 1-based loops below: element arrays are read from index 1
// up to the count itself, so entry 0 never reaches the file.
std::size_t nodeItems(const model& m) { return static_cast<std::size_t>(m.counts.nodeCount); }
std::size_t linkItems(const model& m) { return static_cast<std::size_t>(m.counts.linkCount); }
// This is the byte size of one period. Four node blocks of 4-byte reals give 16 bytes per node and
// eight link blocks give 32 per link, so 10 nodes and 5 links make 160 + 160 = 320 bytes. The
// value is 64-bit so that period * size cannot overflow for long runs on large networks.
std::int64_t periodSize(const model& m) {
  return 16 * static_cast<std::int64_t>(m.counts.nodeCount) +
         32 * static_cast<std::int64_t>(m.counts.linkCount);
}

// Keeps the first failure of a sequence of steps.
void keepFirst(int& code, int next) {
  // A later failure never masks an earlier one: 308 followed by a memory error still returns 308,
  // and a success after a failure leaves the failure in place.
  if (code == 0 && next != 0) code = next;
}

// The prolog is built in memory and written with one call, and its field order is the file layout
// that readers depend on. The reserve counts 15 words, three 80-byte titles, two 260-byte names
// and two 32-byte texts (60 + 240 + 520 + 64 = 884), plus 36 bytes per node, 52 per link and 8 per
// tank. It is only a capacity hint, so a different title count still writes correctly.
int writeOutputProlog(model& m) {
  const auto n = nodeItems(m);
  const auto l = linkItems(m);
  byteBlock b;
  b.reserve(884 + 36 * n + 52 * l + 8 * static_cast<std::size_t>(m.counts.tankCount));
  const std::int32_t words[] = {fileMagic,
                                resultsVersion,
                                m.counts.nodeCount,
                                m.counts.tankCount,
                                m.counts.linkCount,
                                m.counts.pumpCount,
                                m.counts.valveCount,
                                m.options.qualityType,
                                m.options.traceNode,
                                m.options.flowUnits,
                                m.options.pressureUnits,
                                m.options.statisticType,
                                m.times.reportStart,
                                m.times.reportStep,
                                m.times.duration};
  for (std::int32_t w : words) b.putInt(w);
  // Each title line takes exactly 80 bytes, so the number of lines shifts every later field of the
  // prolog.
  for (const std::string& title : m.options.titleLines) b.putText(title, 80);
  b.putText(m.files.inputFileName, 260);
  b.putText(m.files.secondReportFileName, 260);
  b.putText(m.options.chemicalName, 32);
  b.putText(m.report.fields[QUALITY].units, 32);
  // IDs are 32-byte fields: putText cuts a longer ID to 31 characters and always leaves a
  // terminating NUL.
  for (std::size_t i = 1; i <= n; ++i) b.putText(m.nodes[i].id, 32);
  for (std::size_t k = 1; k <= l; ++k) b.putText(m.links[k].id, 32);
  for (std::size_t k = 1; k <= l; ++k) b.putInt(m.links[k].fromNode);
  for (std::size_t k = 1; k <= l; ++k) b.putInt(m.links[k].toNode);
  for (std::size_t k = 1; k <= l; ++k) b.putInt(m.links[k].type);
  const auto t = static_cast<std::size_t>(m.counts.tankCount);
  for (std::size_t i = 1; i <= t; ++i) b.putInt(m.tanks[i].node);
  for (std::size_t i = 1; i <= t; ++i) b.putReal(m.tanks[i].area);
  // Elevations and lengths are both scaled by the ELEV factor before being narrowed to 32-bit
  // floats.
  for (std::size_t i = 1; i <= n; ++i) b.putReal(m.nodes[i].elevation * m.unitFactors[ELEV]);
  for (std::size_t k = 1; k <= l; ++k) b.putReal(m.links[k].length * m.unitFactors[ELEV]);
  for (std::size_t k = 1; k <= l; ++k) {
    b.putReal(m.links[k].type == PUMP ? 0.0 : m.links[k].diameter * m.unitFactors[DIAM]);
  }
  return b.writeTo(m.files.outputFile.get()) ? 0 : errSaveResults;
}

// Each pump gets seven 4-byte words (its link index and the six figures from pumpEnergyFigures),
// and one demand-charge real follows the last pump. That is 28 bytes per pump plus 4, the size
// readEnergySection expects.
int writeEnergySection(model& m) {
  byteBlock b;
  for (int p = 1; p <= m.counts.pumpCount; ++p) {
    b.putInt(m.pumps[static_cast<std::size_t>(p)].link);
    for (double x : pumpEnergyFigures(m, p)) b.putReal(x);
  }
  // The engine's peak stays as it is: the file holds the charge, so writing
  // the file twice gives the same bytes.
  b.putReal(m.options.peakEnergy * m.options.demandCharge);
  return b.writeTo(m.files.outputFile.get()) ? 0 : errSaveResults;
}

// The twelve blocks of one period at the current state of the engine.
void putPeriod(const model& m, byteBlock& b) {
  const auto n = nodeItems(m);
  const auto l = linkItems(m);
  const auto& f = m.unitFactors;
  for (std::size_t i = 1; i <= n; ++i) b.putReal(m.nodeDemands[i] * f[DEMAND]);
  for (std::size_t i = 1; i <= n; ++i) b.putReal(m.nodeHeads[i] * f[HEAD]);
  for (std::size_t i = 1; i <= n; ++i) {
    // Pressure is derived as head minus elevation in internal units and only then converted.
    b.putReal((m.nodeHeads[i] - m.nodes[i].elevation) * f[PRESSURE]);
  }
  for (std::size_t i = 1; i <= n; ++i) b.putReal(m.nodeQualities[i] * f[QUALITY]);

  for (std::size_t k = 1; k <= l; ++k) b.putReal(m.linkFlows[k] * f[FLOW]);
  for (std::size_t k = 1; k <= l; ++k) {
    const linkRecord& link = m.links[k];
    double v = 0.0;
    // Velocity is |flow| divided by the pipe area. Pumps and links without a positive diameter
    // write 0, which also avoids a division by zero. With diameter 2 and flow 6.2832 the area is
    // 3.1416, giving a velocity of 2 before conversion.
    if (link.type != PUMP && link.diameter > 0.0) {
      v = std::abs(m.linkFlows[k]) / (pi / 4.0 * link.diameter * link.diameter) * f[VELOCITY];
    }
    b.putReal(v);
  }
  for (std::size_t k = 1; k <= l; ++k) {
    const linkRecord& link = m.links[k];
    double h = 0.0;
    // Only links whose status is above CLOSED get a headloss; all others write 0. Pumps keep the
    // sign of from-head minus to-head, while other links use its magnitude. Types up to PIPE give
    // the loss per 1000 length units without a unit factor (a drop of 2 over a length of 500 gives
    // 4); all other types are scaled by HEADLOSS.
    if (m.linkStatuses[k] > CLOSED) {
      h = m.nodeHeads[static_cast<std::size_t>(link.fromNode)] -
          m.nodeHeads[static_cast<std::size_t>(link.toNode)];
      if (link.type != PUMP) h = std::abs(h);
      if (link.type <= PIPE) {
        h = link.length > 0.0 ? 1000.0 * h / link.length : 0.0;
      } else {
        h *= f[HEADLOSS];
      }
    }
    b.putReal(h);
  }
  for (std::size_t k = 1; k <= l; ++k) {
    b.putReal(linkAverageQuality(m, static_cast<int>(k)) * f[QUALITY]);
  }
  // The status code itself is stored as a real; writeStatisticBlocks reads it back as a number.
  for (std::size_t k = 1; k <= l; ++k) b.putReal(m.linkStatuses[k]);
  for (std::size_t k = 1; k <= l; ++k) {
    const double s = m.linkSettings[k];
    double v = 0.0;
    // A missing setting writes 0. Pressure-setting valves convert by the pressure factor and FCVs
    // by the flow factor, GPVs always write 0, and every other type writes its setting
    // unconverted.
    if (s != missingValue) {
      switch (m.links[k].type) {
        case PRV:
        case PSV:
        case PBV: v = s * f[PRESSURE]; break;
        case FCV: v = s * f[FLOW]; break;
        case GPV: v = 0.0; break;
        default: v = s; break;
      }
    }
    b.putReal(v);
  }
  const std::vector<double>& rates = m.quality.linkReactionRates;
  for (std::size_t k = 1; k <= l; ++k) {
    // The rate is 0 when quality is off or the rate vector has no entry for link k, so a vector
    // not yet sized to the network is never read past its end.
    const double r = (m.options.qualityType == 0 || k >= rates.size()) ? 0.0 : rates[k];
    b.putReal(r * f[REACTRATE]);
  }
  for (std::size_t k = 1; k <= l; ++k) {
    const linkRecord& link = m.links[k];
    const double q = m.linkFlows[k];
    double ff = 0.0;
    // The friction factor is computed only for links of type up to PIPE with |flow| above 1e-6 and
    // a positive length, which keeps the divisions by L and q squared away from zero. It is 39.725
    // times the headloss magnitude times d^5, divided by L and by q squared.
    if (link.type <= PIPE && std::abs(q) > 1e-6 && link.length > 0.0) {
      const double h = std::abs(m.nodeHeads[static_cast<std::size_t>(link.fromNode)] -
                                m.nodeHeads[static_cast<std::size_t>(link.toNode)]);
      ff = 39.725 * h * std::pow(link.diameter, 5) / link.length / (q * q);
    }
    b.putReal(ff);
  }
}

// The statistic of each node variable (or each link variable) over the
// periods of the scratch file, written to the results file block by block.
int writeStatisticBlocks(model& m, bool links) {
  std::FILE* in = m.files.periodFile.get();
  std::FILE* out = m.files.outputFile.get();
  const std::size_t n = links ? linkItems(m) : nodeItems(m);
  const int blocks = links ? 8 : 4;
  const std::int64_t base = links ? 16 * static_cast<std::int64_t>(m.counts.nodeCount) : 0;
  const int periods = m.counts.periodCount;
  const int stat = m.options.statisticType;
  std::vector<unsigned char> raw;
  std::vector<double> sum(n + 1), low(n + 1), high(n + 1);

  for (int v = 0; v < blocks; ++v) {
    std::fill(sum.begin(), sum.end(), 0.0);
    // The ±1e10 sentinels make the first value read become both the minimum and the maximum.
    std::fill(low.begin(), low.end(), 1e10);
    std::fill(high.begin(), high.end(), -1e10);
    for (int p = 0; p < periods; ++p) {
      const std::int64_t at = p * periodSize(m) + base + v * 4 * static_cast<std::int64_t>(n);
      // A failed seek or short read aborts the statistic with 308; blocks already written to the
      // results file stay there.
      if (!binary::seekTo(in, at) || !binary::readBytes(in, 4 * n, raw)) return errSaveResults;
      for (std::size_t i = 1; i <= n; ++i) {
        double x = binary::floatAt(raw, i - 1);
        // Flows are summarised by magnitude, so flow reversals do not cancel each other out in the
        // average.
        if (links && v == 0) x = std::abs(x);
        // Status codes of 3 and above count as 1 and lower ones as 0, so the average of this block
        // is the fraction of periods the link was open.
        if (links && v == 4) x = x >= 3.0 ? 1.0 : 0.0;
        sum[i] += x;
        low[i] = std::min(low[i], x);
        high[i] = std::max(high[i], x);
      }
    }
    byteBlock b;
    std::vector<double> result(n + 1, 0.0);
    for (std::size_t i = 1; i <= n; ++i) {
      double r = 0.0;
      // With no period there is nothing to summarise: every result is 0.
      if (periods > 0) {
        switch (stat) {
          // statisticType 1 averages, 2 takes the minimum, 3 takes the maximum and any other value
          // gives the range. For three periods holding 2, 4 and 9, these give 5, 2, 9 and 7.
          case 1: r = sum[i] / periods; break;
          case 2: r = low[i]; break;
          case 3: r = high[i]; break;
          default: r = high[i] - low[i]; break;
        }
      }
      // The status statistic is turned back into a status code: below 0.5 is CLOSED, otherwise
      // OPEN.
      if (links && v == 4) r = r < 0.5 ? CLOSED : OPEN;
      result[i] = r;
      b.putReal(r);
    }
    if (!b.writeTo(out)) return errSaveResults;

    // The report prints the statistic: keep it in the engine, internal units.
    if (periods == 0) continue;
    const auto& f = m.unitFactors;
    // Results are converted back to internal units by dividing by their factor. A zero factor or a
    // target shorter than n + 1 is skipped, avoiding a division by zero or an overrun. Only
    // demands, heads, node qualities and link flows are kept in the engine; the other blocks exist
    // only in the file.
    auto store = [&](std::vector<double>& target, double factor) {
      if (factor == 0.0 || target.size() < n + 1) return;
      for (std::size_t i = 1; i <= n; ++i) target[i] = result[i] / factor;
    };
    if (!links && v == 0) store(m.nodeDemands, f[DEMAND]);
    if (!links && v == 1) store(m.nodeHeads, f[HEAD]);
    if (!links && v == 3) store(m.nodeQualities, f[QUALITY]);
    if (links && v == 0) store(m.linkFlows, f[FLOW]);
  }
  return 0;
}

// Node blocks are written before link blocks so that the statistic has the layout of a single
// period. On success the period count becomes 1, so the epilog reports one period and
// readPeriodResults(0) returns the statistic. An allocation failure in either pass becomes
// errMemory.
int writeTimeStatistic(model& m) {
  int code = 0;
  try {
    code = writeStatisticBlocks(m, false);
    if (code == 0) code = writeStatisticBlocks(m, true);
  } catch (const std::bad_alloc&) {
    code = errMemory;
  }
  if (code == 0) m.counts.periodCount = 1;
  return code;
}

int writeReactionTotals(model& m) {
  // The totals are written as per-hour rates: a 7200 s run with a mass of 10 writes 5. A zero
  // duration writes the masses unchanged rather than dividing by zero.
  const double hours = m.times.duration / 3600.0;
  const qualityState& q = m.quality;
  byteBlock b;
  for (double mass : {q.bulkReactionMass, q.wallReactionMass, q.tankReactionMass, q.sourceMassAdded}) {
    b.putReal(hours != 0.0 ? mass / hours : mass);
  }
  return b.writeTo(m.files.outputFile.get()) ? 0 : errSaveResults;
}

// The epilog is twelve bytes, ending with the magic number again so a reader can check that the
// file ends where expected.
int writeOutputEpilog(model& m) {
  byteBlock b;
  b.putInt(m.counts.periodCount);
  b.putInt(m.flags.warningCode);
  b.putInt(fileMagic);
  return b.writeTo(m.files.outputFile.get()) ? 0 : errSaveResults;
}

// The scratch file is removed by name only when a stream was open, but the name is cleared in
// every case.
void closePeriodFile(model& m) {
  if (m.files.periodFile) {
    m.files.periodFile.reset();
    removeFile(m.files.tempFileName);
  }
  m.files.tempFileName.clear();
}

}  // namespace

// e[0] is the pump's time in use. Figures 1-3 are divided by it to give averages over running
// time, and they stay 0 when it is 0. With a 24-hour duration and e[0] = 6, utilization is 25%,
// and a cost of 12 over that run becomes 12 per day. The peak, e[4], is copied as it is. With a
// zero duration the raw totals are copied and the cost is multiplied by 24.
std::array<double, 6> pumpEnergyFigures(const model& m, int pump) {
  const std::array<double, 6>& e = m.pumps[static_cast<std::size_t>(pump)].energyStats;
  std::array<double, 6> x{};
  const double hours = m.times.duration / 3600.0;
  if (hours != 0.0) {
    const double t = e[0];
    x[0] = t / hours;
    if (t > 0.0) {
      x[1] = e[1] / t;
      x[2] = e[2] / t;
      x[3] = e[3] / t;
    }
    x[4] = e[4];
    x[5] = e[5] * 24.0 / hours;
  } else {
    for (int i = 0; i < 5; ++i) x[static_cast<std::size_t>(i)] = e[static_cast<std::size_t>(i)];
    x[5] = e[5] * 24.0;
  }
  x[0] *= 100.0;
  x[1] *= 100.0;
  // The per-volume figure is scaled by one of two factors chosen by the unit system; both are
  // float literals widened to double, so the result carries only float precision.
  x[2] *= m.options.unitSystem == 1 ? static_cast<double>(0.009809577f)
                                    : static_cast<double>(37.133503f);
  return x;
}

// Any previous output stream and period scratch file are closed first. Mode 2 deletes the file
// named earlier and forgets the name, mode 1 opens the named file for reading and writing, and any
// other mode uses a nameless temporary file. The function then writes the prolog and energy
// section, and opens a scratch file for collecting periods when a time statistic is set.
int openOutputFile(model& m) {
  fileState& f = m.files;
  f.outputFile.reset();
  closePeriodFile(m);
  if (f.outputFileMode == 2) {
    removeFile(f.outputFileName);
    f.outputFileName.clear();
  }

  if (f.outputFileMode == 1) {
    f.outputFile.reset(std::fopen(f.outputFileName.c_str(), "w+b"));
    if (!f.outputFile) {
      consoleMessage("\n    Cannot open output file ");
      return errOpenOutput;
    }
  } else {
    f.outputFile = createTemporaryFile(f.tempDirectory);
    if (!f.outputFile) {
      consoleMessage("\n    Cannot open temporary output file");
      return errOpenOutput;
    }
    f.outputFileName.clear();
  }
  m.counts.periodCount = 0;

  int code = 0;
  try {
    code = writeOutputProlog(m);
    if (code == 0) {
      // The offsets are recorded after each section is written, so readEnergySection and
      // readPeriodResults can seek straight to their section whatever size the prolog has.
      f.energyOffset = binary::positionOf(f.outputFile.get());
      code = writeEnergySection(m);
    }
    if (code == 0) f.resultsOffset = binary::positionOf(f.outputFile.get());
  } catch (const std::bad_alloc&) {
    code = errMemory;
  }
  if (code == 0 && m.options.statisticType != 0) {
    f.periodFile = createTemporaryFile(f.tempDirectory);
    if (!f.periodFile) return errOpenOutput;
    f.tempFileName.clear();
  }
  return code;
}

// One period is written at the current engine state to periodTarget with a single call. A short
// fwrite gives 308 at once; a failure hidden in the stream's buffer surfaces in the flush check of
// writeFinalResults.
int writePeriodResults(model& m) {
  try {
    byteBlock b;
    b.reserve(static_cast<std::size_t>(periodSize(m)));
    putPeriod(m, b);
    return b.writeTo(m.files.periodTarget()) ? 0 : errSaveResults;
  } catch (const std::bad_alloc&) {
    return errMemory;
  }
}

// When a statistic is set, its blocks are written from the scratch file first, and the scratch
// file is closed whatever the outcome. The reaction totals and epilog follow only while the code
// stays at warning level or below.
int writeFinalResults(model& m) {
  fileState& f = m.files;
  int code = 0;
  if (m.options.statisticType != 0 && f.periodFile) {
    keepFirst(code, writeTimeStatistic(m));
    closePeriodFile(m);
  }
  std::FILE* out = f.outputFile.get();
  if (out != nullptr) {
    if (code <= 100) keepFirst(code, writeReactionTotals(m));
    if (code <= 100) keepFirst(code, writeOutputEpilog(m));
    // Complete only when every byte reached the file: the stream's error
    // flag also reveals a failed period write that was buffered earlier.
    if (std::fflush(out) != 0 || std::ferror(out) != 0) keepFirst(code, errSaveResults);
  }
  return code;
}

// The whole section is read in one block from energyOffset: 28 bytes per pump plus 4. Item 7p is
// the pump's link and items 7p+1 to 7p+6 are its figures, and the demand charge follows the last
// pump. With two pumps the block is 60 bytes and the charge is item 14.
int readEnergySection(model& m, std::vector<energyRow>& rows, float& demandCharge) {
  std::FILE* f = m.files.outputFile.get();
  const auto pumps = static_cast<std::size_t>(m.counts.pumpCount);
  std::vector<unsigned char> b;
  if (!binary::seekTo(f, m.files.energyOffset) || !binary::readBytes(f, 28 * pumps + 4, b)) {
    return errSaveResults;
  }
  rows.assign(pumps, energyRow{});
  for (std::size_t p = 0; p < pumps; ++p) {
    rows[p].link = binary::intAt(b, 7 * p);
    // A link index outside 1..linkCount marks the section as damaged: 308 is returned, and the
    // rows already filled are left as they are.
    if (rows[p].link < 1 || rows[p].link > m.counts.linkCount) return errSaveResults;
    for (std::size_t j = 0; j < 6; ++j) rows[p].values[j] = binary::floatAt(b, 7 * p + 1 + j);
  }
  demandCharge = binary::floatAt(b, 7 * pumps);
  return 0;
}

int readPeriodResults(model& m, int period, periodValues& values) {
  std::FILE* f = m.files.outputFile.get();
  const std::size_t n = nodeItems(m);
  const std::size_t l = linkItems(m);
  // Period p starts at resultsOffset + p * periodSize; asking for a period past the last one
  // written fails as a short read and returns 308.
  const std::int64_t at = m.files.resultsOffset + period * periodSize(m);
  std::vector<unsigned char> b;
  if (!binary::seekTo(f, at) || !binary::readBytes(f, static_cast<std::size_t>(periodSize(m)), b)) {
    return errSaveResults;
  }
  std::size_t item = 0;
  // Each block becomes a 1-based vector with 0 at index 0, and item advances across blocks so the
  // values are consumed in file order.
  auto take = [&](std::vector<float>& target, std::size_t count) {
    target.assign(count + 1, 0.0f);
    for (std::size_t i = 1; i <= count; ++i) target[i] = binary::floatAt(b, item++);
  };
  for (auto& block : values.node) take(block, n);
  for (auto& block : values.link) take(block, l);
  return 0;
}

}  // namespace hydra

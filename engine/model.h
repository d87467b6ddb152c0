#pragma once
// The whole state of one network model, grouped by role. Each component owns
// its group: the reader fills the network tables and options, the set-up
// converts them, the hydraulic solver and the quality simulation keep their
// working state in their own structs, the report writer its counters.
// `hydra::ardevan` holds one model and hands each slot's work to a component.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/files.h"
#include "engine/hydraulics.h"
#include "engine/idtable.h"
#include "engine/quality.h"
#include "engine/reader.h"
#include "engine/records.h"
#include "engine/report.h"
#include "engine/rules.h"
#include "engine/sparse.h"

namespace hydra {

// Open files and their names. The report goes to standard output when no
// report name is given (reportFile then points at stdout and owns nothing).
struct fileState {
  filePtr inputFile;
  filePtr outputFile;
  filePtr hydraulicsFile;
  filePtr periodFile;  // set only while a time statistic needs its own scratch file
  filePtr reportOwned;
  std::FILE* reportFile = nullptr;
  std::int64_t hydraulicsOffset = 0;
  std::int64_t energyOffset = 0;
  std::int64_t resultsOffset = 0;

  std::string inputFileName, reportFileName, secondReportFileName, hydraulicsFileName,
      outputFileName, mapFileName, tempFileName, tempDirectory;
  // Files the caller writes beside the engine's (the study's results file):
  // the network may not name them as files of its own. Kept from one model
  // to the next.
  std::vector<std::string> protectedFileNames;
  // The file found to be another one of the run's files once it was opened
  // (or before its name was replaced), for the text of 301.
  std::string clashingFileName;
  std::uint8_t outputFileMode = 0;      // 1 named (kept), 2 temporary
  std::uint8_t hydraulicsFileMode = 0;  // 0 use, 1 save to named file, 2 scratch

  // The stream that receives period results: the period scratch file while a
  // time statistic is computed, else the results file.
  [[nodiscard]] std::FILE* periodTarget() const {
    return periodFile ? periodFile.get() : outputFile.get();
  }
};

// Lifecycle flags.
struct lifecycleFlags {
  bool modelOpen = false;
  bool hydraulicsOpen = false;
  bool hydraulicsSaved = false;
  bool qualityOpen = false;
  bool resultsSaved = false;
  bool savingResults = false;
  std::uint8_t warningCode = 0;  // level of the last hydraulic step with a warning
};

// Table sizes from the reader's sizing pass.
struct tableSizes {
  int maxNodes = 0, maxLinks = 0, maxJunctions = 0, maxPipes = 0, maxTanks = 0,
      maxPumps = 0, maxValves = 0, maxControls = 0, maxRules = 0, maxPatterns = 0,
      maxCurves = 0;
};

// Counts of elements read.
struct elementCounts {
  int nodeCount = 0, tankCount = 0, junctionCount = 0, linkCount = 0, pipeLinkCount = 0,
      pumpCount = 0, valveCount = 0, controlCount = 0, ruleCount = 0, patternCount = 0,
      curveCount = 0;
  int periodCount = 0;
};

// Options and analysis settings, with the texts that go with them.
struct optionSettings {
  std::uint8_t qualityType = 0;  // 0 none, 1 chemical, 2 age, 3 trace
  // The quality type the file selected when a zero duration switched the
  // analysis off at set-up (a single period has none); 0 when it did not.
  std::uint8_t qualityOffForZeroDuration = 0;
  std::uint8_t reactionsOn = 0;
  std::uint8_t unitSystem = 0;   // 0 US, 1 SI
  std::uint8_t flowUnits = 0;    // 0 CFS ... 9 CMD
  std::uint8_t pressureUnits = 0;  // 0 PSI, 1 KPA, 2 METERS
  std::uint8_t headlossFormula = 0;  // 0 H-W, 1 D-W, 2 C-M
  std::uint8_t statisticType = 0;  // 0 series, 1 average, 2 min, 3 max, 4 range

  int defaultPattern = 0, energyPricePattern = 0, maxTrials = 0, extraTrials = 0,
      traceNode = 0, checkFrequency = 0, maxCheck = 0;
  int pddModel = 0;  // 0 NONE, 1 WAGNER, 2 TUCCIARELLI, 3 FUJIWARA, 4 BBLAWN, 5 EVRIALE

  double qualityTolerance = 0, headTolerance = 0, flowTolerance = 0, resistanceTolerance = 0,
         frictionExponent = 0, emitterHeadlossExponent = 0, demandMultiplier = 0,
         hydraulicAccuracy = 0, dampLimit = 0, bulkOrder = 0, wallOrder = 0, tankOrder = 0,
         bulkCoefficient = 0, wallCoefficient = 0, limitingPotential = 0, roughnessFactor = 0,
         diffusivity = 0, viscosity = 0, specificGravity = 0, energyPrice = 0,
         demandCharge = 0, pumpEfficiency = 0, peakEnergy = 0, systemDemand = 0;

  std::array<std::string, 3> titleLines;
  std::string chemicalName, chemicalUnits, defaultPatternId;
};

// Clock and step settings, in whole seconds.
struct timeSettings {
  std::int32_t startTime = 0, hydraulicStep = 0, qualityStep = 0, patternStep = 0,
               patternStart = 0, reportStep = 0, reportStart = 0, reportTime = 0,
               hydraulicTime = 0, qualityTime = 0, actualHydraulicStep = 0, ruleStep = 0,
               duration = 0;
};

// A clock moved on by a step, held at the latest time a 32-bit clock shows
// instead of wrapping round to a time long past.
[[nodiscard]] inline std::int32_t clockAfter(std::int32_t clock, std::int64_t step) {
  const std::int64_t t = std::int64_t{clock} + step;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(t, INT32_MIN, INT32_MAX));
}

// What the report shows. The writer's own counters live in reportState.
struct reportSettings {
  std::uint8_t reportEnabled = 0, summaryOn = 0, messagesOn = 0, statusReport = 0,
               energyReport = 0, nodeReport = 0, linkReport = 0;
  int pageSize = 0;
  std::array<reportFieldRecord, reportFieldCount> fields;
};

// The six per-step warning counters behind codes 911-916.
struct stepWarnings {
  std::int32_t stepTrialsExceeded = 0, stepNegativePressures = 0, stepValveProblems = 0,
               stepPumpProblems = 0, stepUnbalanced = 0, stepDisconnectedNodes = 0;
};

struct model {
  fileState files;
  lifecycleFlags flags;
  tableSizes sizes;
  elementCounts counts;
  optionSettings options;
  std::array<double, reportFieldCount> unitFactors{};  // user units per internal unit
  timeSettings times;
  reportSettings report;

  // Element tables (size + 1 entries each, entry 0 unused).
  std::vector<nodeRecord> nodes;
  std::vector<linkRecord> links;
  std::vector<tankRecord> tanks;
  std::vector<pumpRecord> pumps;
  std::vector<valveRecord> valves;
  std::vector<patternRecord> patterns;
  std::vector<curveRecord> curves;
  std::vector<controlRecord> controls;
  idHashTable nodeIdTable;
  idHashTable linkIdTable;

  // Result arrays, present while a model is open.
  std::vector<double> nodeDemands, nodeQualities, nodeHeads;
  std::vector<double> linkFlows, linkSettings;
  std::vector<std::uint8_t> linkStatuses;

  stepWarnings warnings;

  // Working state of the components.
  readerState reader;
  sparseState sparse;
  hydraulicState hydraulics;
  qualityState quality;
  ruleState rules;
  reportState reportWriter;

  [[nodiscard]] bool isJunction(int node) const { return node >= 1 && node <= counts.junctionCount; }
  [[nodiscard]] int tankIndex(int node) const { return node - counts.junctionCount; }
};

// Allocation of the tables from the sizes of the sizing pass; 0 or 101.
[[nodiscard]] int allocateTables(model& m);
// Frees every table and array of an open or half-opened model.
void freeTables(model& m);

}  // namespace hydra

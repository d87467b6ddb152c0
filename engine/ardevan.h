#pragma once
// hydra::ardevan, the engine's one implementation: a façade that checks each
// slot's guards and hands the work to a component. The slots are defined in
// ardevan_*.cpp by concern (lifecycle and files, node and link values, further
// operations, hydraulics, quality, report); the components own the state.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/model.h"

namespace hydra {

struct solvedStep;

class ardevan : public engine {
 public:
  ardevan() = default;
  // Closes a model that is still open, so scratch files are deleted and the
  // report is complete on every exit road.
  ~ardevan() override;
  ardevan(const ardevan&) = delete;
  ardevan& operator=(const ardevan&) = delete;

  int openModel(const char* inputFileName, const char* reportFileName,
                const char* outputFileName) override;
  int saveModel(const char* fileName) override;
  int closeModel() override;
  int solveHydraulics() override;
  int saveHydraulics() override;
  int openHydraulics() override;
  int initHydraulics(int flag) override;
  int runHydraulics(std::int32_t* time) override;
  int nextHydraulics(std::int32_t* step) override;
  int closeHydraulics() override;
  int saveHydraulicsFile(const char* fileName) override;
  int useHydraulicsFile(const char* fileName) override;
  int solveQuality() override;
  int openQuality() override;
  int initQuality(int saveFlag) override;
  int runQuality(std::int32_t* time) override;
  int nextQuality(std::int32_t* step) override;
  int stepQuality(std::int32_t* timeLeft) override;
  int closeQuality() override;
  int writeReportLine(const char* text) override;
  int writeReport() override;
  int resetReport() override;
  int setReportOption(const char* text) override;
  int getControl(int index, int* type, int* link, double* setting, int* node,
                 double* level) override;
  int getCount(int code, int* count) override;
  int getOption(int code, double* value) override;
  int getTimeParameter(int code, std::int32_t* value) override;
  int getFlowUnits(int* code) override;
  int getPatternIndex(const char* id, int* index) override;
  int getPatternId(int index, char* id) override;
  int getPatternLength(int index, int* length) override;
  int getPatternValue(int index, int period, double* value) override;
  int getQualityType(int* type, int* traceNode) override;
  int getErrorText(int code, char* buffer, int maxLength) override;
  int getNodeIndex(const char* id, int* index) override;
  int getNodeId(int index, char* id) override;
  int getNodeType(int index, int* type) override;
  int getNodeValue(int index, int code, double* value) override;
  // One value code of nodes 1..values.size() at once, each as getNodeValue
  // gives it (0 where it refuses): 0, or the code of the first refusal.
  // Virtual, as getNodeValue is, for engines that stand in for this one.
  virtual int getNodeValues(int code, std::span<double> values);
  int getTankValue(int index, int code, double* value) override;
  int setTankValue(int index, int code, double value) override;
  int getLinkIndex(const char* id, int* index) override;
  int getLinkId(int index, char* id) override;
  int getLinkType(int index, int* type) override;
  int getLinkNodes(int index, int* fromNode, int* toNode) override;
  int getLinkValue(int index, int code, double* value) override;
  int getVersion(int* version) override;
  int setControl(int index, int type, int link, double setting, int node,
                 double level) override;
  int setNodeValue(int index, int code, double value) override;
  int setLinkValue(int index, int code, double value) override;
  int addPattern(const char* id) override;
  int setPattern(int index, const double* factors, int count) override;
  int setPatternValue(int index, int period, double value) override;
  int setTimeParameter(int code, std::int32_t value) override;
  int setOption(int code, double value) override;
  int setStatusReport(int level) override;
  int setQualityType(int type, const char* chemicalName, const char* chemicalUnits,
                     const char* traceNodeId) override;
  int getWarningCount(int code, int* value) override;
  int beginHydraulicStep(std::int32_t* time) override;
  int solveHydraulicStep() override;
  int addJunctionDemand(int index, double value) override;
  int setJunctionDemand(int index, double value) override;
  int getNodeModelType(int index, int* type) override;
  int getGpvCurve(int link, int* curve) override;
  int setGpvCurve(int link, int curve) override;
  int getCurveLength(int index, int* points) override;
  int getCurvePoint(int index, int point, double* x, double* y) override;
  int getCurveId(int index, char* id) override;

  // Junctions whose ID begins with "J" and that no link with an open initial
  // status reaches; needs the hydraulic solver's adjacency lists (0 without).
  int countIsolatedJunctions();

  // A complete hydraulic run and a water-age run over it, taken together one
  // hydraulic step at a time with the step's record kept in memory: what
  // solveHydraulics, openQuality, initQuality(0) and a runQuality /
  // nextQuality loop leave and report, without a hydraulics file. After each
  // quality run `sample` is called, after each advance `advance` with the
  // step. Returns lockstepUnavailable (nothing done) unless the quality is
  // water age, no hydraulics file is named and both solvers are closed, and
  // lockstepHydraulicsFailed when the hydraulic run failed: the model is
  // then left as that run leaves it and no quality step counts.
  // Where the network's days repeat, the second day is solved once and its
  // solutions taken again on the days after it (repeating_day.h).
  // `watch` sees the hydraulic run itself, while the model holds its values:
  // `opened` once the solver is opened and initialised (whatever their
  // codes), `solved` after each runHydraulics with its code and the step's
  // time, `advanced` after each nextHydraulics with the step taken.
  struct hydraulicWatch {
    std::function<void()> opened;
    std::function<void(int code, std::int32_t time)> solved;
    std::function<void(std::int32_t step)> advanced;
  };
  static constexpr int lockstepUnavailable = -1;
  static constexpr int lockstepHydraulicsFailed = 1;
  int solveHydraulicsWithAge(const std::function<void()>& sample,
                             const std::function<void(std::int32_t)>& advance,
                             const hydraulicWatch& watch = {});
  // Whether solveHydraulicsWithAge can take its road now (short of memory).
  [[nodiscard]] bool hydraulicsWithAgeAvailable() const;
  // Whether solveHydraulicsWithAge solves a day that repeats once and takes
  // its steps again on the days after it (repeating_day.h); on unless set
  // off, for a caller that compares with every step solved.
  void replayRepeatingDays(bool on) { repeatingDays_ = on; }
  // How many steps the last solveHydraulicsWithAge took again.
  [[nodiscard]] int stepsTakenAgain() const { return stepsTakenAgain_; }

  // Report lines written from now on are kept, until they are written again
  // (after whatever came in between, paged as a second run writing them
  // there would be) or dropped. They are copied back from the report file,
  // not held in memory: false, with nothing kept, when the report cannot be
  // read back.
  [[nodiscard]] bool keepReportLines();
  void writeKeptReportLinesAgain();
  void dropKeptReportLines();

  // The quality type the network file selected when its zero duration
  // switched the quality analysis off at opening; 0 when it did not.
  [[nodiscard]] int qualityOffForZeroDuration() const { return m_.options.qualityOffForZeroDuration; }
  // Whether the engine ran out of memory (101) since the model was opened,
  // whatever code the operation then gave (a line of the network file that
  // could not be read for want of memory counts as an input error): a fault
  // of the machine, like a file error.
  [[nodiscard]] bool memoryExhausted() const { return m_.reportWriter.memoryExhausted; }

  // Files the caller writes itself (the study's results file): from the next
  // openModel on, a network or report that is one of them is refused (301)
  // before any file is opened (and a report that turns out to be one, or the
  // network, once opened, before it is emptied), and a network that names one
  // of them as its hydraulics file or second report once it is read, as one
  // that names itself or the report.
  void setProtectedFiles(std::vector<std::string> names);
  // The text of a code as the report shows it: getErrorText's, with the file
  // named for 301, 305 and a 308 of the hydraulics file.
  [[nodiscard]] std::string errorText(int code) const;
  // The first file error (301-308) the engine reported since the model was
  // opened, 0 when none; `text` gets its text as the report shows it. A file
  // that cannot be written or read is a fault of the machine, not of the
  // network or the design.
  [[nodiscard]] int firstFileError(std::string& text) const;

  // Read access to the model for tests and tools.
  [[nodiscard]] const model& state() const { return m_; }
  [[nodiscard]] model& state() { return m_; }

 private:
  void setPressureDrivenCoefficients();
  // runHydraulics with a kept solution in place of solving the step.
  int runHydraulicsAgain(std::int32_t* time, const solvedStep& kept);

  model m_;
  bool repeatingDays_ = true;
  int stepsTakenAgain_ = 0;
};

// Copies an ID into a caller's buffer of 32 characters: at most 31 and a NUL.
void copyId(const std::string& id, char* out);

}  // namespace hydra

/*
 * Declares the abstract engine class, whose 67 pure virtual operations a caller invokes through a
 * base pointer, along with the integer codes that choose which quantity a get or set operation
 * reads or writes. A caller takes a code from the group that matches the operation (node, link,
 * time, count, option and so on) and passes it as the code argument. Results come back through the
 * pointer arguments while the int return carries the status. The header holds no state: each
 * concrete engine supplies every operation.
 */
#pragma once
// The hydraulic engine's interface: 67 operations in a fixed slot order, each
// returning an int status code (0 success, 1-6 warnings, 101-120 system
// errors, 200-251 input errors, 301-309 file errors) with results passed back
// through pointer arguments. Outputs are cleared to a neutral value before any
// check, so a caller that ignores the status still reads 0, -1 or "".
//
// Elements are addressed by 1-based indices; IDs hold at most 31 characters,
// so an ID output buffer must hold 32.

#include <cstdint>

namespace hydra {

// ---- node value codes (getNodeValue / setNodeValue) ----
inline constexpr int nodeElevation = 0;
// Node codes 0-23 are contiguous, but the rest start again at 100 with gaps, so a code cannot be
// used as an index into a dense table without first checking its range.
inline constexpr int nodeBaseDemand = 1;
inline constexpr int nodePattern = 2;
inline constexpr int nodeEmitterCoefficient = 3;
inline constexpr int nodeInitialQuality = 4;
inline constexpr int nodeSourceQuality = 5;
inline constexpr int nodeSourcePattern = 6;
inline constexpr int nodeSourceType = 7;
inline constexpr int nodeTankLevel = 8;
inline constexpr int nodeDemand = 9;
inline constexpr int nodeHead = 10;
inline constexpr int nodePressure = 11;
inline constexpr int nodeQuality = 12;
inline constexpr int nodeSourceMass = 13;
inline constexpr int nodeInitialVolume = 14;
inline constexpr int nodeMixModel = 15;
inline constexpr int nodeMixZoneVolume = 16;
inline constexpr int nodeTankDiameter = 17;
inline constexpr int nodeMinVolume = 18;
inline constexpr int nodeVolumeCurve = 19;
inline constexpr int nodeMinLevel = 20;
inline constexpr int nodeMaxLevel = 21;
inline constexpr int nodeMixFraction = 22;
inline constexpr int nodeTankBulkCoefficient = 23;
// From here node codes are sparse (100-101, 109-112, 120-125, 130-131); the values between them
// are not defined.
inline constexpr int nodeX = 100;
inline constexpr int nodeY = 101;
inline constexpr int nodeOutflowTank = 109;
inline constexpr int nodeCurrentDemand = 110;
inline constexpr int nodePddDemand = 111;
inline constexpr int nodeLeakage = 112;
inline constexpr int nodePMinimum = 120;
inline constexpr int nodePcritical = 121;
inline constexpr int nodeModelType = 122;
inline constexpr int nodePddStatus = 123;
inline constexpr int nodeEmitterExponent = 124;
inline constexpr int nodePipeLeakage = 125;
inline constexpr int nodePddCoefficient = 130;
inline constexpr int nodeLinkCount = 131;

// ---- link value codes (getLinkValue / setLinkValue) ----
inline constexpr int linkDiameter = 0;
// Link codes 0-14 are contiguous; they are followed by 100-105, 109 and the separate 901-905
// range.
inline constexpr int linkLength = 1;
inline constexpr int linkRoughness = 2;
inline constexpr int linkMinorLoss = 3;
inline constexpr int linkInitialStatus = 4;
inline constexpr int linkInitialSetting = 5;
inline constexpr int linkBulkCoefficient = 6;
inline constexpr int linkWallCoefficient = 7;
inline constexpr int linkFlow = 8;
inline constexpr int linkVelocity = 9;
inline constexpr int linkHeadloss = 10;
inline constexpr int linkStatus = 11;
inline constexpr int linkSetting = 12;
inline constexpr int linkEnergy = 13;
inline constexpr int linkPumpEfficiency = 14;
inline constexpr int linkVertexCount = 100;
inline constexpr int linkVertexX = 101;
inline constexpr int linkVertexY = 102;
inline constexpr int linkLeakExponent = 103;
inline constexpr int linkLeakCoefficient = 104;
inline constexpr int linkLeakFlow = 105;
inline constexpr int linkTag = 109;
// These pump pricing, speed, curve and energy-price codes go through the same getLinkValue and
// setLinkValue as the rest but sit in their own 901-905 range.
inline constexpr int linkPumpPricePattern = 901;
inline constexpr int linkPumpSpeedPattern = 902;
inline constexpr int linkPumpHeadCurve = 903;
inline constexpr int linkPumpEfficiencyCurve = 904;
inline constexpr int linkGlobalEnergyPrice = 905;

// ---- time parameter codes (getTimeParameter / setTimeParameter) ----
inline constexpr int timeDuration = 0;
// Time parameters travel as std::int32_t, so every duration, step and start passes through
// getTimeParameter and setTimeParameter as a 32-bit integer.
inline constexpr int timeHydraulicStep = 1;
inline constexpr int timeQualityStep = 2;
inline constexpr int timePatternStep = 3;
inline constexpr int timePatternStart = 4;
inline constexpr int timeReportStep = 5;
inline constexpr int timeReportStart = 6;
inline constexpr int timeRuleStep = 7;
inline constexpr int timeStatistic = 8;
inline constexpr int timePeriods = 9;
inline constexpr int timeStartTime = 10;

// ---- count codes (getCount) ----
inline constexpr int countNodes = 0;
// getCount codes run from 0 to 5 with no gaps.
inline constexpr int countTanks = 1;
inline constexpr int countLinks = 2;
inline constexpr int countPatterns = 3;
inline constexpr int countCurves = 4;
inline constexpr int countControls = 5;

// ---- option codes (getOption / setOption) ----
inline constexpr int optionTrials = 0;
// Option values travel as double, so even a whole-number option such as the trial count is passed
// and returned as a double.
inline constexpr int optionAccuracy = 1;
inline constexpr int optionTolerance = 2;
inline constexpr int optionEmitterExponent = 3;
inline constexpr int optionDemandMultiplier = 4;

// ---- quality types (getQualityType / setQualityType) ----
inline constexpr int qualityNone = 0;
// Quality types are 0-3; getQualityType returns the trace node in a second output alongside the
// type.
inline constexpr int qualityChemical = 1;
inline constexpr int qualityAge = 2;
inline constexpr int qualityTrace = 3;

// ---- step warning codes (getWarningCount) ----
inline constexpr int statTrialsExceeded = 911;
// The six step warning codes 911-916 lie outside every status range listed at the top, so a code
// passed to getWarningCount cannot be mistaken for a returned status.
inline constexpr int statNegativePressures = 912;
inline constexpr int statValveProblems = 913;
inline constexpr int statPumpProblems = 914;
inline constexpr int statUnbalanced = 915;
inline constexpr int statDisconnectedNodes = 916;

// ---- node types (getNodeType), link types (getLinkType) ----
inline constexpr int nodeTypeJunction = 0;
// Node types 0-2 and link types 0-8 are separate numberings: the same value means different things
// to getNodeType and getLinkType.
inline constexpr int nodeTypeReservoir = 1;
inline constexpr int nodeTypeTank = 2;
inline constexpr int linkTypeCV = 0;
inline constexpr int linkTypePipe = 1;
inline constexpr int linkTypePump = 2;
// The valve types PRV through GPV are contiguous at 3-8, so any value of 3 or more from
// getLinkType is a valve.
inline constexpr int linkTypePRV = 3;
inline constexpr int linkTypePSV = 4;
inline constexpr int linkTypePBV = 5;
inline constexpr int linkTypeFCV = 6;
inline constexpr int linkTypeTCV = 7;
inline constexpr int linkTypeGPV = 8;

// ---- simple control types (getControl / setControl) ----
inline constexpr int controlLowLevel = 0;
// Control types are 0-3: two level controls, then timer and time-of-day.
inline constexpr int controlHighLevel = 1;
inline constexpr int controlTimer = 2;
inline constexpr int controlTimeOfDay = 3;

// ---- flow units (getFlowUnits) ----
inline constexpr int flowCFS = 0;
// Flow units 0-4 are US customary units and 5-9 metric ones, so a code of flowLPS or more selects
// a metric unit.
inline constexpr int flowGPM = 1;
inline constexpr int flowMGD = 2;
inline constexpr int flowIMGD = 3;
inline constexpr int flowAFD = 4;
inline constexpr int flowLPS = 5;
inline constexpr int flowLPM = 6;
inline constexpr int flowMLD = 7;
inline constexpr int flowCMH = 8;
inline constexpr int flowCMD = 9;

// The version that getVersion reports.
inline constexpr int engineVersion = 20012;

// The class has no data members and every operation is pure virtual, so a concrete engine must
// override all 67 before it can be instantiated.
class engine {
 public:
  // The destructor is virtual so that deleting an engine through a base pointer runs the derived
  // destructor.
  virtual ~engine() = default;

  // The trailing slot comments fix each operation's position. New operations belong after slot 66
  // so that existing slot numbers keep their meaning.
  virtual int openModel(const char* inputFileName, const char* reportFileName,
                        const char* outputFileName) = 0;                       // 0
  virtual int saveModel(const char* fileName) = 0;                             // 1
  virtual int closeModel() = 0;                                                // 2
  virtual int solveHydraulics() = 0;                                           // 3
  virtual int saveHydraulics() = 0;                                            // 4
  virtual int openHydraulics() = 0;                                            // 5
  virtual int initHydraulics(int flag) = 0;                                    // 6
  virtual int runHydraulics(std::int32_t* time) = 0;                           // 7
  virtual int nextHydraulics(std::int32_t* step) = 0;                          // 8
  virtual int closeHydraulics() = 0;                                           // 9
  virtual int saveHydraulicsFile(const char* fileName) = 0;                    // 10
  virtual int useHydraulicsFile(const char* fileName) = 0;                     // 11
  virtual int solveQuality() = 0;                                              // 12
  virtual int openQuality() = 0;                                               // 13
  virtual int initQuality(int saveFlag) = 0;                                   // 14
  virtual int runQuality(std::int32_t* time) = 0;                              // 15
  virtual int nextQuality(std::int32_t* step) = 0;                             // 16
  virtual int stepQuality(std::int32_t* timeLeft) = 0;                         // 17
  virtual int closeQuality() = 0;                                              // 18
  virtual int writeReportLine(const char* text) = 0;                           // 19
  virtual int writeReport() = 0;                                               // 20
  virtual int resetReport() = 0;                                               // 21
  virtual int setReportOption(const char* text) = 0;                           // 22
  // getControl returns five outputs at once; setControl in slot 46 takes the same five values in
  // the same order after the index.
  virtual int getControl(int index, int* type, int* link, double* setting, int* node,
                         double* level) = 0;                                   // 23
  virtual int getCount(int code, int* count) = 0;                              // 24
  virtual int getOption(int code, double* value) = 0;                          // 25
  virtual int getTimeParameter(int code, std::int32_t* value) = 0;             // 26
  virtual int getFlowUnits(int* code) = 0;                                     // 27
  virtual int getPatternIndex(const char* id, int* index) = 0;                 // 28
  virtual int getPatternId(int index, char* id) = 0;                           // 29
  virtual int getPatternLength(int index, int* length) = 0;                    // 30
  virtual int getPatternValue(int index, int period, double* value) = 0;       // 31
  virtual int getQualityType(int* type, int* traceNode) = 0;                   // 32
  // maxLength bounds the text buffer here, whereas the ID getters take no length and so depend on
  // the 32-byte buffer.
  virtual int getErrorText(int code, char* buffer, int maxLength) = 0;         // 33
  virtual int getNodeIndex(const char* id, int* index) = 0;                    // 34
  virtual int getNodeId(int index, char* id) = 0;                              // 35
  virtual int getNodeType(int index, int* type) = 0;                           // 36
  virtual int getNodeValue(int index, int code, double* value) = 0;            // 37
  virtual int getTankValue(int index, int code, double* value) = 0;            // 38
  virtual int setTankValue(int index, int code, double value) = 0;             // 39
  virtual int getLinkIndex(const char* id, int* index) = 0;                    // 40
  virtual int getLinkId(int index, char* id) = 0;                              // 41
  virtual int getLinkType(int index, int* type) = 0;                           // 42
  virtual int getLinkNodes(int index, int* fromNode, int* toNode) = 0;         // 43
  virtual int getLinkValue(int index, int code, double* value) = 0;            // 44
  virtual int getVersion(int* version) = 0;                                    // 45
  virtual int setControl(int index, int type, int link, double setting, int node,
                         double level) = 0;                                    // 46
  virtual int setNodeValue(int index, int code, double value) = 0;             // 47
  virtual int setLinkValue(int index, int code, double value) = 0;             // 48
  virtual int addPattern(const char* id) = 0;                                  // 49
  // The new factors come as a pointer plus a count, so the caller's array must hold count doubles.
  virtual int setPattern(int index, const double* factors, int count) = 0;     // 50
  virtual int setPatternValue(int index, int period, double value) = 0;        // 51
  virtual int setTimeParameter(int code, std::int32_t value) = 0;              // 52
  virtual int setOption(int code, double value) = 0;                           // 53
  virtual int setStatusReport(int level) = 0;                                  // 54
  // The type and three texts are set together; the trace node is given by ID here, not by index.
  virtual int setQualityType(int type, const char* chemicalName, const char* chemicalUnits,
                             const char* traceNodeId) = 0;                     // 55
  virtual int getWarningCount(int code, int* value) = 0;                       // 56
  virtual int beginHydraulicStep(std::int32_t* time) = 0;                      // 57
  virtual int solveHydraulicStep() = 0;                                        // 58
  virtual int addJunctionDemand(int index, double value) = 0;                  // 59
  virtual int setJunctionDemand(int index, double value) = 0;                  // 60
  virtual int getNodeModelType(int index, int* type) = 0;                      // 61
  // GPV curves are read and set by link index and curve index; getCurveLength, getCurvePoint and
  // getCurveId then give that curve's points and ID.
  virtual int getGpvCurve(int link, int* curve) = 0;                           // 62
  virtual int setGpvCurve(int link, int curve) = 0;                            // 63
  virtual int getCurveLength(int index, int* points) = 0;                      // 64
  virtual int getCurvePoint(int index, int point, double* x, double* y) = 0;   // 65
  virtual int getCurveId(int index, char* id) = 0;                             // 66
};

}  // namespace hydra

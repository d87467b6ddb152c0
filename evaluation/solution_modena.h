#pragma once
// The network design study: one candidate design of the Modena network, one
// integer decision variable per pipe (0 close, 1 keep, 2..14 replace with a
// row of the replacement table), three objectives (total cost, leakage,
// water age), three constraints (pressure deficit, negative pressures,
// disconnected nodes) and seven named results.
//   Set-up reads the pipes 1..317 of the engine's open network; evaluation
//   writes the design into the engine (design.cpp) and simulates 24 hours of
//   hydraulics and 7 days of water age (evaluation_run.cpp), where it can as
//   one 7-day run whose first day stands for the 24 hours
//   (one_hydraulic_run.cpp).
// The engine is not owned; copies of a study share it. The counts are
// constants of the study, not asked of the engine.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/ardevan.h"
#include "framework/solution.h"

namespace telvo {

class solutionModena : public solution {
 public:
  static constexpr std::int32_t pipeCount = 317;
  static constexpr std::int32_t reportedNodeCount = 268;
  static constexpr std::int32_t networkNodeCount = 272;
  static constexpr double requiredPressure = 20.0;
  static constexpr double pressureTolerance = 0.001;
  static constexpr std::int32_t hydraulicDuration = 86400;
  static constexpr std::int32_t waterAgeDuration = 604800;
  static constexpr std::int32_t sampleInterval = 3600;
  static constexpr std::int32_t penaltyValue = 9999999;
  static constexpr std::int32_t classCode = 1001;
  static constexpr std::int32_t seeds = 3;
  // The one pipe whose variable admits only close or keep.
  static constexpr const char* closeOrKeepPipe = "330";
  static constexpr const char* nameSuffix = " Replacement";

  // The replacement table, row r serving decision value r + 2.
  static constexpr std::int32_t replacementRows = 13;
  static constexpr std::array<double, replacementRows> pipeDiameters{
      50.0, 100.0, 125.0, 150.0, 175.0, 200.0, 225.0, 250.0, 300.0, 325.0, 350.0, 400.0, 475.0};
  static constexpr std::array<double, replacementRows> pipeUnitCosts{
      5.0, 7.48, 9.09, 10.89, 11.66, 13.7, 14.96, 17.47, 19.98, 22.2, 32.12, 36.07, 38.34};
  static constexpr std::array<double, replacementRows> leakageFactors{
      0.25, 0.25, 0.25, 0.22, 0.22, 0.22, 0.21, 0.21, 0.20, 0.20, 0.18, 0.17, 0.15};
  static constexpr double newPipeRoughness = 130.0;
  static constexpr float pipeClosureCost = 0.0F;
  // Closing this link adds no closure cost.
  static constexpr std::int32_t closureExemptLink = 317;

  // Called once per hydraulic step of positive length with (clock, step).
  using progressFunction = std::function<void(std::int32_t, std::int32_t)>;

  solutionModena();
  explicit solutionModena(hydra::ardevan* engineObject);
  solutionModena(const solutionModena&) = delete;

  [[nodiscard]] std::unique_ptr<base> create() const override;
  // The solution part with deep copies of the sets, and the engine pointer
  // when the target is a study too; nothing of the evaluation is copied.
  void copyTo(base* target) const override;
  ~solutionModena() override;
  [[nodiscard]] const std::string& className() const override;  // "Vadovu/Ridura Solution"
  [[nodiscard]] std::int32_t typeCode() const override;         // 1001
  // Evaluates the design; a failed design is an evaluation too. An
  // allocation that fails passes out as std::bad_alloc (the engine's own
  // 101 is told by ardevan::memoryExhausted): such a run says nothing about
  // the design.
  void simulate() override;
  void setupObjectives() override;
  void setupDecisionVariables() override;
  void setupResults() override;
  void setupConstraints() override;
  [[nodiscard]] std::int32_t seedCount() const override;
  // Seeds 1 keep all, 2 row 11 everywhere, 3 row 7 everywhere; the loops
  // cover positions 0..314 and then set position 315 to keep.
  void makeSeed(std::int32_t n) override;

  // Writes the variables at positions first..first+316 into the engine and
  // computes replacementCost and closureCost; returns first + 317.
  std::int32_t applyPipeChoices(std::int32_t first);
  // Zeroes the accumulators and applies the design; returns applyPipeChoices(0).
  std::int32_t resetAccumulators();
  // Adds one step's pressure shortfall and pipe leakage; true when no
  // reported node fell short. time and extra are not used.
  bool accumulateStep(std::int32_t time, std::int32_t extra, std::int32_t step);
  // Rescales or penalises the accumulated figures by the water-age run's
  // elapsed time and stores the objective, constraint and result values.
  void computeMeasures(std::int32_t elapsed);

  std::string spareText;
  float replacementCost = 0.0F;
  float closureCost = 0.0F;
  float totalCost = 0.0F;
  float leakageVolume = 0.0F;
  float maxWaterAge = 0.0F;
  double deficitSum = 0.0;
  double pressureDeficit = 0.0;
  std::int32_t failureEvents = 0;
  std::int32_t unstableSteps = 0;
  std::int32_t unbalancedSteps = 0;
  std::int32_t negativePressureCount = 0;
  std::int32_t disconnectedNodeCount = 0;
  std::int32_t isolatedJunctions = 0;
  std::int32_t valveWarnings = 0;
  hydra::ardevan* engine = nullptr;  // not owned
  std::vector<float> minPressures;
  std::vector<float> maxPressures;
  std::vector<float> maxWaterAges;
  std::vector<float> pipeLeakVolumes;
  // The engine's node values of one code, read at once by the samplings.
  std::vector<double> sampledValues;
  std::vector<double> baseDemands;
  progressFunction progressCallback;
  // For tests: the 24-hour hydraulics as a run of their own before the 7-day
  // run, the road taken anyway where one run cannot stand for both.
  bool firstDayApart = false;

 private:
  [[nodiscard]] hydra::ardevan& requireEngine() const;
  // The hydraulics as one 7-day run whose first day stands for the 24-hour
  // run (one_hydraulic_run.cpp); false, with nothing done, where it cannot.
  bool runHydraulicsOnce(bool& ok, std::int32_t& elapsed);
  // The 24-hour run, then the 7-day run with water age.
  void runHydraulicsTwice(bool& ok, std::int32_t& elapsed);
  void runHydraulicPhase(bool& ok);
  // The 24-hour run's share, on either road: the cut-off check after the
  // solver is opened (true: no step is run), a solved step (false: the run
  // ends, the engine could not solve it), the advance by dt on the run's
  // clock t, and its end.
  bool firstDayCutOff();
  bool firstDayStep(int code, std::int32_t t);
  void firstDayAdvance(std::int32_t& t, std::int32_t dt, bool& ok);
  void firstDayFailed();
  void endFirstDay(bool ok);
  // Switches the water age the network file selected back on where its zero
  // duration switched it off at opening.
  void ageRunOn();
  void runWaterAgePhase(std::int32_t& elapsed);
  // The 7-day run with water age in step, its ages sampled on its clock t;
  // the lockstep's result.
  int runAgeInStep(std::int32_t& t, const hydra::ardevan::hydraulicWatch& watch);
  // Closes the age run, or takes the usual road where the lockstep did not run.
  void finishAgeRun(int lockstep, std::int32_t t, std::int32_t& elapsed);
  void ageRunFailed(std::int32_t& elapsed);
  void sampleAges(std::int32_t t);
  // The values of one code of nodes 1..count, read into `into`.
  std::span<const double> nodeValues(std::vector<double>& into, std::int32_t count, int code);
  void countStepWarnings();
  void sampleHydraulics();
  void finishReportFile();
};

}  // namespace telvo

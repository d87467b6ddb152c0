// Small networks whose thresholds a user may write and whose law has no
// span to draw: Pcritical left out (1e-7) under NONE and under FUJIWARA,
// Pcritical = PMinimum, and an emitter on a junction with PMinimum above 0
// (its leakage would jump at PMinimum). Each network's reservoir cannot
// bring the junctions above PMinimum at their demand, so each junction sits
// on its ramp, a hundredth of a foot high, taking what reaches it there. The
// study must evaluate them with a normal line, every step converged, and
// the pressures the ramps hold them at give the Pressure Deficit, worked
// out here with the Hazen-Williams formula. Under every law, every step
// keeps the physics of outflow_invariants.h.

#include <gtest/gtest.h>

#include "tests/temp_root.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>

#include "engine/ardevan.h"
#include "engine/engine.h"
#include "evaluation/solution_modena.h"
#include "tests/engine/outflow_invariants.h"
#include "tests/evaluation/study_designs.h"

namespace {

namespace fs = std::filesystem;

using invariants::rampMetres;
constexpr double requiredPressure = 20.0;

// Flow (L/s) through a Hazen-Williams pipe (m, mm) for a head loss (m).
double hazenWilliams(double loss, double length, double diameterMm, double c) {
  const double d = diameterMm / 1000.0;
  return 1000.0 * std::pow(loss * std::pow(c, 1.852) * std::pow(d, 4.87) / (10.67 * length), 1.0 / 1.852);
}

// The root of a rising function on [low, high] by bisection.
double root(const std::function<double(double)>& f, double low, double high) {
  for (int k = 0; k < 200; ++k) {
    const double middle = 0.5 * (low + high);
    (f(middle) > 0.0 ? high : low) = middle;
  }
  return 0.5 * (low + high);
}

// A junction on its ramp: its pressure above PMinimum when it takes q of
// the ramp's top outflow.
double onRamp(double q, double top) { return rampMetres * q / top; }

// One junction fed by one pipe from a reservoir, on the ramp of a demand
// (NONE, or a law without a span) or of its leakage, besides which it may
// take `other` (L/s at a pressure): the junction's pressure, found where the
// pipe brings what it takes.
double oneJunctionPressure(double reservoir, double elevation, double pmin, double length, double diameter,
                           double top, const std::function<double(double)>& other = [](double) { return 0.0; }) {
  return root(
      [&](double p) {
        const double brought = hazenWilliams(reservoir - elevation - p, length, diameter, 130.0);
        return (p - pmin) - onRamp(brought - other(p), top);
      },
      pmin, pmin + rampMetres);
}

struct thresholdNetwork {
  const char* name;
  const char* file;  // in tests/data
  // The pressure deficit over the day (m x days): every junction's
  // shortfall below 20 m, its pressure constant over the day.
  std::function<double()> deficit;
};

void PrintTo(const thresholdNetwork& c, std::ostream* os) { *os << c.name; }

// J1: elevation 30 m, 10 L/s, fed from 40 m through 1000 m of 100 mm.
double singleRampDeficit() { return requiredPressure - oneJunctionPressure(40.0, 30.0, 0.0, 1000.0, 100.0, 10.0); }

const thresholdNetwork networks[] = {
    {"RampWithDefaultPcritical", "ramp-default-pcritical.inp", singleRampDeficit},
    {"SLawWithDefaultPcritical", "s-law-default-pcritical.inp", singleRampDeficit},
    {"PcriticalEqualsPMinimum", "pcritical-equals-pminimum.inp",
     [] {
       // J1 (29.7 m, 10.96 L/s) from 40 m through 1406 m of 150 mm, J2
       // (28.5 m, 4.61 L/s) from J1 through 531 m of 80 mm, both at
       // PMinimum 5 m (WAGNER with Pcritical 5 m: a ramp).
       double p1 = 5.0;
       double p2 = 5.0;
       for (int k = 0; k < 50; ++k) {
         const double toJ2 = hazenWilliams((29.7 + p1) - (28.5 + p2), 531.0, 80.0, 130.0);
         p2 = 5.0 + onRamp(toJ2, 4.61);
         const double fromReservoir = hazenWilliams(40.0 - (29.7 + p1), 1406.0, 150.0, 130.0);
         p1 = 5.0 + onRamp(fromReservoir - toJ2, 10.96);
       }
       return 2.0 * requiredPressure - p1 - p2;
     }},
    {"EmitterWithPMinimumAboveZero", "emitter-pminimum-above-zero.inp",
     [] {
       // J1 (13.1 m, 4.08 L/s under WAGNER 20/10, emitter 0.76 L/s per
       // m^0.5) from 33 m through 662 m of 50 mm: at PMinimum 10 m the pipe
       // brings less than the leak there, so the junction holds on its
       // leakage ramp, whose top is the emitter's law 3 mm above 10 m; its
       // demand follows WAGNER's square root of the share of the span.
       const double top = 0.76 * std::sqrt(10.0 + rampMetres);
       return requiredPressure - oneJunctionPressure(33.0, 13.1, 10.0, 662.0, 50.0, top, [](double p) {
                return 4.08 * std::sqrt(std::max(p - 10.0, 0.0) / 10.0);
              });
     }},
};

class ThresholdNetwork : public ::testing::TestWithParam<thresholdNetwork> {};

TEST_P(ThresholdNetwork, EvaluatesWithANormalLineAtThePressuresItsRampsHold) {
  const thresholdNetwork& c = GetParam();
  const fs::path dir = testTempRoot() / (std::string("mirovandel_threshold_network_") + c.name);
  fs::create_directories(dir);
  std::ifstream in(study_designs::sourcePath(std::string("tests/data/") + c.file));
  std::ofstream(dir / "net.inp") << in.rdbuf();
  hydra::ardevan e;
  ASSERT_EQ(e.openModel((dir / "net.inp").c_str(), (dir / "net.rpt").c_str(), ""), 0);
  telvo::solutionModena study(&e);
  study.initialise();
  study.evaluate();
  EXPECT_EQ(study.unbalancedSteps + study.unstableSteps, 0);
  EXPECT_EQ(study.failureEvents, 0);
  EXPECT_EQ(study.constraints.at(1)->violation, 0.0);  // Negative Pressures
  EXPECT_EQ(study.constraints.at(2)->violation, 0.0);  // Disconnected Nodes
  // The deficit is summed over the steps of the day; the ramps hold the
  // junctions within a hair of the pressures worked out (the pipes' flows
  // change with the junctions' pressures by far less than the ramp's).
  EXPECT_NEAR(study.constraints.at(0)->violation, c.deficit(), 2e-5);
  (void)e.closeModel();
  fs::remove_all(dir);
}

TEST_P(ThresholdNetwork, EveryStepKeepsThePhysicsUnderEveryLaw) {
  const thresholdNetwork& c = GetParam();
  const fs::path dir = testTempRoot() / (std::string("mirovandel_threshold_laws_") + c.name);
  fs::create_directories(dir);
  std::ifstream in(study_designs::sourcePath(std::string("tests/data/") + c.file));
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (int law = 0; law < 6; ++law) {
    SCOPED_TRACE(invariants::lawNames[law]);
    std::ofstream(dir / "net.inp") << invariants::withLaw(text, law);
    hydra::ardevan e;
    ASSERT_EQ(e.openModel((dir / "net.inp").c_str(), (dir / "net.rpt").c_str(), ""), 0);
    invariants::expectDayKeepsThePhysics(e, law, 0);
    (void)e.closeModel();
  }
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Networks, ThresholdNetwork, ::testing::ValuesIn(networks),
                         [](const ::testing::TestParamInfo<thresholdNetwork>& info) { return info.param.name; });

}  // namespace

// Pressure-driven demand and leakage on whole networks, every law, leaks as
// given and ten times larger: every hourly step of a day must converge, and
// at every converged step the physics must hold, checked against laws
// written out here independently of the engine:
//  (a) what the reservoirs and tanks supply is what the junctions deliver
//      plus what leaks from their pipes, at every junction and in total;
//  (b) each junction delivers its law at its converged head (within 0.5 %
//      of its required demand), and each pipe leaks its law;
//  (c) each junction's pressure status agrees with its head.

#include <gtest/gtest.h>

#include "tests/temp_root.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/ardevan.h"
#include "engine/engine.h"

namespace {

namespace fs = std::filesystem;

const char* const lawNames[] = {"NONE", "WAGNER", "TUCCIARELLI", "FUJIWARA", "BBLAWN", "EVRIALE"};
constexpr int keepLaw = -1;  // the network file's own [PDD] TYPE

struct balanceCase {
  const char* network;  // relative to the source tree
  int law;
  double leakScale;
};

void PrintTo(const balanceCase& c, std::ostream* os) {
  *os << c.network << " under " << (c.law == keepLaw ? "its own law" : lawNames[c.law]) << ", leaks x" << c.leakScale;
}

std::string caseName(const ::testing::TestParamInfo<balanceCase>& info) {
  std::string name = fs::path(info.param.network).stem().string();
  name += std::string("_") + (info.param.law == keepLaw ? "own" : lawNames[info.param.law]);
  name += info.param.leakScale == 1.0 ? "_leaks" : "_leaksTimes10";
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

std::vector<balanceCase> allCases() {
  std::vector<balanceCase> cases;
  for (const char* network : {"tests/data/study-shaped.inp", "tests/data/leak-chain.inp",
                              "tests/data/single-none.inp", "tests/data/emitters-below-pmin.inp",
                              "tests/data/stressed-emitters.inp", "tests/data/negative-pdd-demand.inp",
                              "examples/design-network.inp"}) {
    for (int law = 0; law < 6; ++law) {
      cases.push_back({network, law, 1.0});
      cases.push_back({network, law, 10.0});
    }
  }
  for (const char* network : {"examples/looped.inp", "examples/single-pipe.inp", "examples/tank-pump-valves.inp"})
    cases.push_back({network, keepLaw, 1.0});
  return cases;
}

// The laws in litres per second and metres, as the network format defines
// them. p is the pressure above the elevation.
double demandLaw(int law, double required, double p, double pmin, double pcrit, double exponent) {
  const double x = p - pmin;
  const double span = pcrit - pmin;
  if (law == 0 || span <= 0.0) {
    // NONE, and any law without a span: the full demand from a hundredth of
    // a foot above PMinimum, a linear ramp below it.
    const double ramp = 0.01 * 0.3048;
    return required * std::clamp(x / ramp, 0.0, 1.0);
  }
  const double r = std::clamp(x / span, 0.0, 1.0);
  switch (law) {
    case 2: return required * std::pow(std::sin(3.141592654 / 2.0 * r), 2.0);
    case 3: return required * r * r * (3.0 - 2.0 * r);
    default: return required * std::pow(r, exponent);
  }
}

class OutflowBalance : public ::testing::TestWithParam<balanceCase> {
 protected:
  void SetUp() override {
    dir_ = testTempRoot() / ("mirovandel_balance_" + caseName({GetParam(), 0}));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The network text with its law replaced.
  std::string networkText() const {
    std::ifstream in(fs::path(MIROVANDEL_SOURCE_DIR) / GetParam().network);
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    const int law = GetParam().law;
    if (law == keepLaw) return text;
    const std::regex type(R"((\[PDD\][^\[]*?\n)\s*TYPE[^\n]*)", std::regex::icase);
    if (std::regex_search(text, type)) return std::regex_replace(text, type, std::string("$1 TYPE ") + lawNames[law]);
    return text + "\n[PDD]\n TYPE " + lawNames[law] + "\n";
  }

  fs::path dir_;
};

TEST_P(OutflowBalance, EveryStepConvergesAndBalancesAtItsLaws) {
  const balanceCase c = GetParam();
  const fs::path input = dir_ / "net.inp";
  std::ofstream(input) << networkText();
  hydra::ardevan e;
  ASSERT_EQ(e.openModel(input.c_str(), (dir_ / "net.rpt").c_str(), ""), 0);
  int units = -1;
  ASSERT_EQ(e.getFlowUnits(&units), 0);
  // The demand laws below are written in L/s and metres; the networks kept
  // with their own settings have no pressure-driven junctions.
  if (c.law != keepLaw) {
    ASSERT_EQ(units, hydra::flowLPS);
  }

  int nodes = 0, links = 0, tanks = 0;
  ASSERT_EQ(e.getCount(hydra::countNodes, &nodes), 0);
  ASSERT_EQ(e.getCount(hydra::countLinks, &links), 0);
  ASSERT_EQ(e.getCount(hydra::countTanks, &tanks), 0);
  const int junctions = nodes - tanks;
  auto node = [&](int i, int code) {
    double v = 0.0;
    (void)e.getNodeValue(i, code, &v);
    return v;
  };
  auto link = [&](int k, int code) {
    double v = 0.0;
    (void)e.getLinkValue(k, code, &v);
    return v;
  };
  // Leaks ten times larger: pipe coefficients and emitter coefficients.
  if (c.leakScale != 1.0) {
    for (int k = 1; k <= links; ++k)
      ASSERT_EQ(e.setLinkValue(k, hydra::linkLeakCoefficient, link(k, hydra::linkLeakCoefficient) * c.leakScale), 0);
    for (int i = 1; i <= junctions; ++i) {
      const double emitter = node(i, hydra::nodeEmitterCoefficient);
      if (emitter > 0.0) {
        ASSERT_EQ(e.setNodeValue(i, hydra::nodeEmitterCoefficient, emitter * c.leakScale), 0);
      }
    }
  }
  const int law = c.law == keepLaw ? -1 : c.law;
  const bool bblawn = law == 4;
  const hydra::model& m = e.state();
  const double toUser = m.unitFactors[hydra::FLOW];

  ASSERT_EQ(e.setTimeParameter(hydra::timeDuration, 24 * 3600), 0);
  ASSERT_EQ(e.openHydraulics(), 0);
  ASSERT_EQ(e.initHydraulics(0), 0);
  std::int32_t t = 0;
  std::int32_t step = 0;
  do {
    const int code = e.runHydraulics(&t);
    ASSERT_LE(code, 100) << "at " << t << " s";
    int exceeded = 1, unbalanced = 1;
    (void)e.getWarningCount(hydra::statTrialsExceeded, &exceeded);
    (void)e.getWarningCount(hydra::statUnbalanced, &unbalanced);
    ASSERT_EQ(exceeded, 0) << "at " << t << " s";
    ASSERT_EQ(unbalanced, 0) << "at " << t << " s";

    // (a) Balance, in total and at every junction, from the flows the
    // solver ends with (a closed link keeps a tiny flow there).
    std::vector<double> inflow(static_cast<std::size_t>(nodes) + 1, 0.0);
    for (int k = 1; k <= links; ++k) {
      const hydra::linkRecord& l = m.links[static_cast<std::size_t>(k)];
      const double q = m.linkFlows[static_cast<std::size_t>(k)] * toUser;
      inflow[static_cast<std::size_t>(l.fromNode)] -= q;
      inflow[static_cast<std::size_t>(l.toNode)] += q;
    }
    double supply = 0.0, delivered = 0.0, pipeLeaks = 0.0;
    for (int i = junctions + 1; i <= nodes; ++i) supply -= inflow[static_cast<std::size_t>(i)];
    // An active pressure-reducing or -sustaining valve takes as its flow the
    // imbalance its junction had in the trial before: such a network
    // balances within the hydraulic accuracy only.
    bool activeValve = false;
    for (int k = 1; k <= links; ++k) {
      const hydra::linkRecord& l = m.links[static_cast<std::size_t>(k)];
      if ((l.type == hydra::PRV || l.type == hydra::PSV) && m.linkStatuses[static_cast<std::size_t>(k)] == hydra::ACTIVE)
        activeValve = true;
    }
    const double share = activeValve ? m.options.hydraulicAccuracy : 1e-5;
    const double tolerance = std::max(share * std::fabs(supply), 1e-5);
    for (int i = 1; i <= junctions; ++i) {
      const double demand = node(i, hydra::nodeDemand);
      const double leak = bblawn ? node(i, hydra::nodePipeLeakage) : 0.0;
      delivered += demand;
      pipeLeaks += leak;
      EXPECT_NEAR(inflow[static_cast<std::size_t>(i)], demand + leak, tolerance) << "junction " << i << " at " << t;
    }
    EXPECT_NEAR(supply, delivered + pipeLeaks, tolerance) << "at " << t << " s";

    // (b) and (c): laws and statuses at the converged heads.
    for (int i = 1; i <= junctions; ++i) {
      const int model = static_cast<int>(node(i, hydra::nodeModelType));
      if (model == 0) continue;
      const double p = node(i, hydra::nodePressure);
      const double pmin = node(i, hydra::nodePMinimum);
      const double pcrit = node(i, hydra::nodePcritical);
      const int status = static_cast<int>(node(i, hydra::nodePddStatus));
      const double required = node(i, hydra::nodeCurrentDemand);
      const double exponent = node(i, hydra::nodeEmitterExponent);
      const bool pdd = model == 1 || model == 4 || model == 5;
      const bool inflowOnly = pdd && required < 0.0;
      const bool outflowJunction = node(i, hydra::nodeEmitterCoefficient) > 0.0 ||
                                   node(i, hydra::nodePddCoefficient) > 0.0 || inflowOnly;
      if (!outflowJunction) continue;
      const std::string where = "junction " + std::to_string(i) + " at " + std::to_string(t) + " s";
      const double margin = 1e-9;  // unit conversions of the same head
      switch (status) {
        case 2: EXPECT_LT(p, pmin + margin) << where; break;
        case 3: EXPECT_GT(p, pcrit - margin) << where; break;
        case 4:
          EXPECT_GT(p, pmin - margin) << where;
          // A zero Pcritical is judged by the delivered demand instead.
          if (pdd && !inflowOnly && std::fabs(pcrit) >= 0.001) {
            EXPECT_LT(p, pcrit + margin) << where;
          }
          break;
        default: ADD_FAILURE() << "status " << status << " " << where;
      }
      const double scale = std::max(std::fabs(required), 1e-3);
      if (pdd) {
        double expected = required;
        if (!inflowOnly) {
          if (status == 2) expected = 0.0;
          if (status == 4) expected = demandLaw(law, required, p, pmin, pcrit, exponent);
        }
        EXPECT_NEAR(node(i, hydra::nodePddDemand), expected, 0.005 * scale) << where;
      }
      if (model >= 2) {
        // Leakage C p^e, C in L/s per m^e; nothing below PMinimum's status.
        const double coefficient = node(i, hydra::nodeEmitterCoefficient);
        const double expected = status == 2 ? 0.0 : coefficient * std::pow(std::max(p, 0.0), exponent);
        EXPECT_NEAR(node(i, hydra::nodeLeakage), expected, 0.005 * std::max(scale, expected)) << where;
      }
    }
    if (bblawn) {
      for (int k = 1; k <= links; ++k) {
        int from = 0, to = 0;
        (void)e.getLinkNodes(k, &from, &to);
        const double lengthM = link(k, hydra::linkLength);
        const double mean = 0.5 * (node(from, hydra::nodePressure) + node(to, hydra::nodePressure));
        const double diameterMm = link(k, hydra::linkDiameter);
        double expected = 0.0;
        if (diameterMm > 0.1 * 304.8 && mean > 1e-6)
          expected = 1000.0 * link(k, hydra::linkLeakCoefficient) * lengthM * std::pow(mean, link(k, hydra::linkLeakExponent));
        // The leak is the one the final solve balanced, on its line drawn at
        // the heads of the trial before: within second order of the law.
        EXPECT_NEAR(link(k, hydra::linkLeakFlow), expected, 1e-4 * expected + 1e-9) << "link " << k << " at " << t;
      }
    }
    ASSERT_EQ(e.nextHydraulics(&step), 0);
  } while (step > 0);
  EXPECT_EQ(t, 24 * 3600);
}

INSTANTIATE_TEST_SUITE_P(Networks, OutflowBalance, ::testing::ValuesIn(allCases()), caseName);

}  // namespace

#include "engine/model.h"
#include "engine/outflow.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double ftPerM = 1.0 / 0.3048;
constexpr double cfsPerLps = 1.0 / 28.317;

// One junction (node 1) and one reservoir (node 2) joined by one pipe, in
// LPS and metres; heads are set by the test, no solver is involved.
struct OneJunction {
  hydra::model m;
  explicit OneJunction(int law, int outflowModel, double lpsPerMetreExp = 0.0) {
    m.counts.junctionCount = 1;
    m.counts.nodeCount = 2;
    m.counts.linkCount = 1;
    m.nodes.resize(3);
    m.links.resize(2);
    m.tanks.resize(2);
    m.nodeHeads.assign(3, 0.0);
    m.nodeDemands.assign(3, 0.0);
    m.options.pddModel = law;
    m.options.resistanceTolerance = 1e-7;
    m.unitFactors[hydra::FLOW] = 28.317;
    m.unitFactors[hydra::PRESSURE] = 0.3048;
    hydra::nodeRecord& n = m.nodes[1];
    n.elevation = 10.0 * ftPerM;
    n.emitterHeadlossExponent = 2.0;  // emitter exponent 0.5
    n.outflowModel = outflowModel;
    n.pMinimum = 5.0 * ftPerM;
    n.pCritical = 25.0 * ftPerM;
    n.requiredDemand = 8.0 * cfsPerLps;
    n.pddCoefficient = 1.0;  // flags an outflow junction
    if (lpsPerMetreExp > 0.0) {
      // Head-loss form in internal units of C = lpsPerMetreExp L/s per m^0.5.
      n.emitterCoefficient = std::pow(28.317, 2.0) / 0.3048 / std::pow(lpsPerMetreExp, 2.0);
    }
    m.hydraulics.pddStatus.assign(3, 4);
    m.hydraulics.emitterFlows.assign(3, 1.0);
    m.sparse.adjacencyLists.resize(3);
  }
  // Sets the pressure (metres above the elevation) and returns the outflow
  // in L/s after one evaluation of the law.
  double outflowAt(double pressureMetres) {
    m.nodeHeads[1] = m.nodes[1].elevation + pressureMetres * ftPerM;
    (void)hydra::outflowChange(m, 1);
    return m.hydraulics.emitterFlows[1] * 28.317;
  }
};

TEST(OutflowLaws, EachLawAtPMinimumHalfwayAndPcritical) {
  // Required 8 L/s; PMinimum 5 m, Pcritical 25 m, so halfway is 15 m.
  struct Case { int law; const char* name; double atHalf; };
  const double pi = 3.141592654;
  const Case cases[] = {
      {1, "WAGNER", 8.0 * std::sqrt(0.5)},
      {4, "BBLAWN", 8.0 * std::sqrt(0.5)},
      {5, "EVRIALE", 8.0 * std::sqrt(0.5)},
      {3, "FUJIWARA", 8.0 * 0.5},  // p^2 (3 span - 2 p) / span^3 at p = span/2
      {2, "TUCCIARELLI", 8.0 * std::pow(std::sin(pi / 4.0), 2.0)},
      {0, "NONE", 8.0},
  };
  for (const Case& c : cases) {
    OneJunction net(c.law, 1);
    EXPECT_NEAR(net.outflowAt(15.0), c.atHalf, 1e-9) << c.name;
    // sqrt near 0 magnifies the round trip through feet: compare to 1e-6 L/s.
    EXPECT_NEAR(net.outflowAt(5.0), c.law == 0 ? 8.0 : 0.0, 1e-6) << c.name;
    EXPECT_NEAR(net.outflowAt(25.0), 8.0, 1e-6) << c.name;
  }
}

TEST(OutflowLaws, LeakageFollowsTheSquareRootOfPressureInMetres) {
  // C = 0.2 L/s per m^0.5: at 16 m a junction of model 2 leaks 0.8 L/s.
  OneJunction net(4, 2, 0.2);
  net.m.nodes[1].pMinimum = 0.0;
  EXPECT_NEAR(net.outflowAt(16.0), 0.2 * 4.0, 2e-4);
  EXPECT_NEAR(net.m.nodes[1].leakage * 28.317, 0.8, 2e-4);
  EXPECT_EQ(net.outflowAt(-3.0), 0.0);  // at or below its elevation nothing leaks
}

TEST(OutflowLaws, StatusMovesTwoFourThreeAndBack) {
  OneJunction net(1, 1);
  auto& status = net.m.hydraulics.pddStatus[1];
  auto setPressure = [&](double metres) { net.m.nodeHeads[1] = net.m.nodes[1].elevation + metres * ftPerM; };
  status = 2;
  setPressure(30.0);
  EXPECT_EQ(hydra::checkPddStatus(net.m), 1);
  EXPECT_EQ(status, 4);  // never straight from 2 to 3
  EXPECT_EQ(hydra::checkPddStatus(net.m), 1);
  EXPECT_EQ(status, 3);
  setPressure(10.0);
  EXPECT_EQ(hydra::checkPddStatus(net.m), 1);
  EXPECT_EQ(status, 4);
  setPressure(2.0);
  EXPECT_EQ(hydra::checkPddStatus(net.m), 1);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(hydra::checkPddStatus(net.m), 0);
}

TEST(PipeLeakage, LeakFlowIsCoefficientTimesLengthTimesMeanPressurePower) {
  OneJunction net(4, 1);
  hydra::model& m = net.m;
  hydra::linkRecord& pipe = m.links[1];
  pipe.fromNode = 2;
  pipe.toNode = 1;
  pipe.diameter = 0.5;
  pipe.length = 1000.0 * ftPerM;
  pipe.leakExponent = 1.18;
  pipe.leakCoefficient = 2e-8;
  m.nodes[2].elevation = 60.0 * ftPerM;
  m.nodeHeads[2] = 60.0 * ftPerM;                  // reservoir: pressure 0
  m.nodeHeads[1] = m.nodes[1].elevation + 40.0 * ftPerM;  // junction: 40 m
  m.sparse.adjacencyLists[1] = {{2, 1}};
  m.sparse.adjacencyLists[2] = {{1, 1}};
  hydra::computeLinkLeakage(m, 1);
  const double expected = 2e-8 * 1000.0 * std::pow(20.0, 1.18);  // m3/s at mean 20 m
  EXPECT_NEAR(pipe.leakFlow / 35.31447540346788, expected, 1e-15);
  hydra::collectPipeLeakage(m);
  EXPECT_DOUBLE_EQ(m.nodes[1].pipeLeakage, 0.5 * pipe.leakFlow);
  EXPECT_DOUBLE_EQ(m.nodes[2].pipeLeakage, 0.5 * pipe.leakFlow);
  pipe.diameter = 0.1;  // too small to leak
  hydra::computeLinkLeakage(m, 1);
  EXPECT_EQ(pipe.leakFlow, 0.0);
}

}  // namespace

#include "engine/hydraulics.h"
#include "engine/model.h"
#include "engine/laws.h"
#include "engine/outflow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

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
    m.options.hydraulicAccuracy = 0.001;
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
    // Just enough of a solver for the outflow lines of junction 1 (row 1).
    m.sparse.nodeRows = {0, 1, 0};
    m.hydraulics.matrixDiagonal.assign(3, 0.0);
    m.hydraulics.rightHandSide.assign(3, 0.0);
    m.hydraulics.flowBalance.assign(3, 0.0);
    m.hydraulics.laws.assign(3, {});
    m.hydraulics.demandPoints.assign(3, {});
    m.hydraulics.leakagePoints.assign(3, {});
    m.hydraulics.leakPoints.assign(2, {});
    m.hydraulics.pipeLaws.assign(2, {});
    m.hydraulics.relaxationFactor = 1.0;
  }
  void setPressure(double metres) { m.nodeHeads[1] = m.nodes[1].elevation + metres * ftPerM; }
  // The laws at a pressure (metres above the elevation), in L/s.
  hydra::outflowTerms lawsAt(double pressureMetres) {
    hydra::outflowTerms t = hydra::outflowLaws(m, 1, m.nodes[1].elevation + pressureMetres * ftPerM);
    t.leakage *= 28.317;
    t.demand *= 28.317;
    return t;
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
    EXPECT_NEAR(net.lawsAt(15.0).demand, c.atHalf, 1e-9) << c.name;
    EXPECT_NEAR(net.lawsAt(5.0).demand, 0.0, 1e-6) << c.name;
    EXPECT_NEAR(net.lawsAt(4.0).demand, 0.0, 1e-12) << c.name;
    EXPECT_NEAR(net.lawsAt(25.0).demand, 8.0, 1e-6) << c.name;
    // Clamped above Pcritical: FUJIWARA's cubic would fall again there.
    EXPECT_NEAR(net.lawsAt(40.0).demand, 8.0, 1e-12) << c.name;
  }
}

TEST(OutflowLaws, NoneRampsOverAHundredthOfAFootAbovePMinimum) {
  OneJunction net(0, 1);
  EXPECT_NEAR(net.lawsAt(5.0 + 0.005 * 0.3048).demand, 4.0, 1e-6);
  EXPECT_NEAR(net.lawsAt(5.0 + 0.01 * 0.3048).demand, 8.0, 1e-6);
  // Pcritical equal to PMinimum ramps the same way under any law.
  OneJunction step(1, 1);
  step.m.nodes[1].pCritical = step.m.nodes[1].pMinimum;
  EXPECT_NEAR(step.lawsAt(5.0 + 0.005 * 0.3048).demand, 4.0, 1e-6);
}

TEST(OutflowLaws, LeakageFollowsTheSquareRootOfPressureInMetres) {
  // C = 0.2 L/s per m^0.5: at 16 m a junction of model 2 leaks 0.8 L/s.
  OneJunction net(4, 2, 0.2);
  net.m.nodes[1].pMinimum = 0.0;
  EXPECT_NEAR(net.lawsAt(16.0).leakage, 0.2 * 4.0, 2e-4);
  EXPECT_EQ(net.lawsAt(16.0).demand, 0.0);  // model 2 has no pressure-driven term
  EXPECT_EQ(net.lawsAt(-3.0).leakage, 0.0);  // at or below its elevation nothing leaks
}

// Every law the solver meets, as pure functions: its inverse gives back
// the outflow, it never falls as pressure rises, and its slope is the
// difference quotient's limit. A grid of shapes, exponents and ramps.
std::vector<hydra::outflowLaw> lawGrid() {
  std::vector<hydra::outflowLaw> laws;
  for (const double e : {0.1, 0.2, 0.33, 0.5, 1.0, 1.5, 3.0, 5.0}) {
    for (const double ramp : {0.0, hydra::rampHeight}) {
      hydra::outflowLaw power;
      power.shape = hydra::lawShape::power;
      power.span = 20.0;
      power.full = 20.0;
      power.scale = power.most = 0.3;
      power.exponent = e;
      if (ramp > 0.0) {
        power.ramp = ramp;
        power.rampTop = 0.3 * std::pow(ramp / 20.0, e);
      }
      laws.push_back(power);
      hydra::outflowLaw leak;
      leak.shape = hydra::lawShape::leak;
      leak.scale = 0.02;
      leak.exponent = e;
      leak.offset = ramp > 0.0 ? 30.0 : 0.0;
      if (ramp > 0.0) {
        leak.ramp = ramp;
        leak.rampTop = 0.02 * std::pow(30.0 + ramp, e);
      }
      laws.push_back(leak);
      hydra::outflowLaw pipe;
      pipe.shape = hydra::lawShape::pipe;
      pipe.scale = 1e-4;
      pipe.exponent = e;
      laws.push_back(pipe);
    }
  }
  for (const hydra::lawShape shape : {hydra::lawShape::sine, hydra::lawShape::cubic}) {
    for (const double span : {0.011, 0.33, 65.6}) {
      hydra::outflowLaw s;
      s.shape = shape;
      s.span = s.full = span;
      s.scale = s.most = 0.3;
      laws.push_back(s);
    }
  }
  hydra::outflowLaw ramp;
  ramp.ramp = ramp.full = hydra::rampHeight;
  ramp.rampTop = ramp.scale = ramp.most = 0.3;
  laws.push_back(ramp);
  for (hydra::outflowLaw& law : laws) hydra::finishLaw(law);
  return laws;
}

TEST(Laws, InverseGivesTheOutflowBackAndNoLawFallsAsPressureRises) {
  const auto laws = lawGrid();
  for (std::size_t k = 0; k < laws.size(); ++k) {
    const hydra::outflowLaw& law = laws[k];
    double last = 0.0;
    for (double x = 1e-7; x < 100.0; x *= 1.37) {
      const double q = hydra::lawOutflow(law, x);
      ASSERT_GE(q, last) << "law " << k << " at " << x;
      last = q;
      if (!(q > 0.0) || q >= law.most) continue;
      // Back to the same outflow (the pressure itself is flat to find where
      // the law is: within a ramp's rounding).
      const double back = hydra::lawOutflow(law, hydra::lawPressure(law, q));
      EXPECT_NEAR(back, q, 1e-9 * q) << "law " << k << " at " << x;
      // The slope against a central difference where the law is smooth there.
      const double h = 1e-6 * x;
      const double difference = (hydra::lawOutflow(law, x + h) - hydra::lawOutflow(law, x - h)) / (2.0 * h);
      const double slope = hydra::lawSlope(law, x);
      const bool nearKink = std::fabs(x - law.ramp) < 2.0 * h || std::fabs(x - law.full) < 2.0 * h ||
                            (law.shape == hydra::lawShape::pipe && x * 0.3048 < 2e-6);
      if (!nearKink) {
        EXPECT_NEAR(slope, difference, 1e-4 * std::max(slope, 1e-12)) << "law " << k << " at " << x;
      }
    }
    EXPECT_EQ(hydra::lawOutflow(law, 0.0), 0.0);
    EXPECT_EQ(hydra::lawOutflow(law, -1.0), 0.0);
  }
}

// The integral of f over [a, b] by Gauss-Legendre's three points on n equal
// pieces of each of the intervals that halve towards both ends (a law that
// rises like a small power of the pressure, or its inverse, bends most
// there): independent of the closed forms it checks.
template <typename F>
double integral(F f, double a, double b, int n) {
  const double nodes[3] = {-std::sqrt(0.6), 0.0, std::sqrt(0.6)};
  const double weights[3] = {5.0 / 9.0, 8.0 / 9.0, 5.0 / 9.0};
  auto gauss = [&](double lo, double hi) {
    double sum = 0.0;
    const double h = (hi - lo) / n;
    for (int k = 0; k < n; ++k) {
      const double middle = lo + (k + 0.5) * h;
      for (int i = 0; i < 3; ++i) sum += weights[i] * f(middle + 0.5 * h * nodes[i]) * 0.5 * h;
    }
    return sum;
  };
  const double half = 0.5 * (b - a);
  double sum = 0.0;
  double width = half;
  for (int j = 0; j < 60; ++j, width *= 0.5) {
    sum += gauss(a + 0.5 * width, a + width) + gauss(b - width, b - 0.5 * width);
  }
  return sum + gauss(a, a + width) + gauss(b - width, b);
}

// The energy a law holds: its outflow's integral over the pressure, and its
// pressure's over the outflow, against quadratures split at the law's kinks
// (its ramp's top, its full pressure, a pipe's jump at 1e-6 m); the two
// add up to q x at every point of the law (Young's equality).
TEST(Laws, IntegralsAreTheAreasUnderAndBesideTheLaw) {
  const auto laws = lawGrid();
  for (std::size_t k = 0; k < laws.size(); ++k) {
    const hydra::outflowLaw& law = laws[k];
    const double jump = law.shape == hydra::lawShape::pipe && law.ramp == 0.0 ? 1e-6 / 0.3048 : 0.0;
    for (const double x : {1e-5, 0.004, 0.01, 0.3, 7.0, 20.0, 45.0}) {
      std::vector<double> cuts{0.0, x};
      for (const double kink : {law.ramp, law.full, jump}) {
        if (kink > 0.0 && kink < x) cuts.push_back(kink);
      }
      std::sort(cuts.begin(), cuts.end());
      double expected = 0.0;
      for (std::size_t c = 0; c + 1 < cuts.size(); ++c)
        expected += integral([&](double p) { return hydra::lawOutflow(law, p); }, cuts[c], cuts[c + 1], 8);
      const double area = hydra::lawIntegral(law, x);
      EXPECT_NEAR(area, expected, 1e-7 * std::max(expected, 1e-12)) << "law " << k << " at " << x;
      // Beside the law: its pressure integrated over the outflow.
      const double q = hydra::lawOutflow(law, x);
      if (!(q > 0.0)) continue;
      std::vector<double> outflowCuts{0.0, q};
      if (law.ramp > 0.0 && law.rampTop < q) outflowCuts.push_back(law.rampTop);
      if (jump > 0.0 && hydra::lawOutflow(law, 1.0001 * jump) < q) outflowCuts.push_back(hydra::lawOutflow(law, 1.0001 * jump));
      std::sort(outflowCuts.begin(), outflowCuts.end());
      double beside = 0.0;
      for (std::size_t c = 0; c + 1 < outflowCuts.size(); ++c)
        beside += integral([&](double v) { return hydra::lawPressure(law, v); }, outflowCuts[c], outflowCuts[c + 1], 8);
      const double atQ = hydra::lawPressure(law, q);
      EXPECT_NEAR(hydra::pressureIntegral(law, q), beside, 1e-5 * std::max(beside, q * atQ) + 1e-15)
          << "law " << k << " at " << x;
      EXPECT_NEAR(hydra::pressureIntegral(law, q) + hydra::lawIntegral(law, atQ), q * atQ, 1e-12 * q * atQ + 1e-15)
          << "law " << k << " at " << x;
    }
  }
}

// A law's model in a trial is a line through the point of the law its
// outflow stands at, held within the law's range, rising with the head. So
// the step it gives an outflow always goes the way the law's pressure at
// that outflow misses the head: (P(q) - H) (model(H) - q) <= 0, which makes
// every trial's step a descent of the network's energy.
TEST(OutflowModels, PassThroughTheOutflowsPointAndStepTowardsTheLaw) {
  const auto laws = lawGrid();
  for (std::size_t k = 0; k < laws.size(); ++k) {
    const hydra::outflowLaw& law = laws[k];
    const double most = std::isfinite(law.most) ? law.most : hydra::lawOutflow(law, 100.0);
    for (const double share : {0.0, 1e-9, 1e-3, 0.3, 0.9, 1.0}) {
      const double q = share * most;
      const double pressure = hydra::lawPressure(law, q);
      for (const double head : {-5.0, 0.0, 1e-5, 0.004, 0.5, 3.0, 19.0, 40.0}) {
        const hydra::pieceModel model = hydra::modelOf(law, q, head);
        ASSERT_GE(model.line.slope, 0.0) << "law " << k << " q " << q << " head " << head;
        // Through its point (within the rounding of the head it is at).
        const double at = hydra::onPiece(model, hydra::pieceAt(model, pressure), pressure).value;
        EXPECT_NEAR(at, q, 1e-9 * std::max(most, 1.0)) << "law " << k << " q " << q << " head " << head;
        double last = 0.0;
        for (const double h : {-10.0, 0.0, 0.002, 1.0, 10.0, 25.0, 90.0}) {
          const double value = hydra::onPiece(model, hydra::pieceAt(model, h), h).value;
          EXPECT_GE(value, last) << "law " << k << " q " << q << " head " << head << " at " << h;
          last = value;
          EXPECT_GE(value, 0.0);
          EXPECT_LE(value, law.most);
          EXPECT_LE((pressure - h) * (value - q), 1e-12 * std::max(most, 1.0))
              << "law " << k << " q " << q << " head " << head << " at " << h;
        }
      }
    }
  }
}

// A model drawn from an outflow's point towards the head last solved meets
// the law at that head: a step to that head lands on the law, however flat
// or steep the law is between (near an S-shaped law's foot, near a square
// root's start). A model that fell short of it there crept towards it by a
// sliver each trial. Not asked of a point on a ramp (the ramp is its model),
// of a head within a micrometre of the point (the tangent) or of a model
// held to the steepest slope.
TEST(OutflowModels, MeetTheLawAtTheHeadLastSolved) {
  const auto laws = lawGrid();
  for (std::size_t k = 0; k < laws.size(); ++k) {
    const hydra::outflowLaw& law = laws[k];
    // Below the square root a law always starts with a ramp.
    if (law.exponent < 0.5 && law.ramp == 0.0 && law.shape != hydra::lawShape::sine &&
        law.shape != hydra::lawShape::cubic)
      continue;
    const double most = std::isfinite(law.most) ? law.most : hydra::lawOutflow(law, 100.0);
    for (const double share : {0.0, 1e-9, 1e-6, 1e-3, 0.3, 0.9, 1.0}) {
      const double q = share * most;
      const double pressure = hydra::lawPressure(law, q);
      if (pressure < law.ramp) continue;
      for (const double head : {-5.0, 0.0, 1e-5, 0.004, 0.02, 0.12, 0.5, 3.0, 19.0, 40.0}) {
        if (std::fabs(head - pressure) <= 1e-6) continue;
        const hydra::pieceModel model = hydra::modelOf(law, q, head);
        if (model.line.slope >= 1e8 || (model.twoLines && model.second.slope >= 1e8)) continue;
        const double expected = hydra::lawOutflow(law, head);
        const double value = hydra::onPiece(model, hydra::pieceAt(model, head), head).value;
        EXPECT_NEAR(value, expected, 1e-9 * std::max({expected, q, 1e-12}))
            << "law " << k << " q " << q << " at " << pressure << " towards " << head;
      }
    }
  }
}

// The modelled leaks' lines in the present heads, by link, per foot at
// either end (the mean head moves half a foot): each model on the piece of
// its mean head; none for a link whose leak is not modelled.
std::vector<hydra::outflowLine> leakLinesOf(const hydra::model& m) {
  std::vector<hydra::outflowLine> lines(m.links.size());
  for (const hydra::modelledLeak& leak : m.hydraulics.modelledLeaks) {
    const hydra::linkRecord& l = m.links[static_cast<std::size_t>(leak.link)];
    const double mean = 0.5 * (m.nodeHeads[static_cast<std::size_t>(l.fromNode)] +
                               m.nodeHeads[static_cast<std::size_t>(l.toNode)]);
    const hydra::outflowLine piece = hydra::onPiece(leak.model, hydra::pieceAt(leak.model, mean), mean);
    lines[static_cast<std::size_t>(leak.link)] = {piece.value, 0.5 * piece.slope};
  }
  return lines;
}

// Link 1 of a BBLAWN junction: 1000 m of pipe leaking 2e-8 m3/s per metre
// at a metre of mean pressure, exponent 1.18, from node 2 at pressure 0.
hydra::linkRecord& leakyPipe(hydra::model& m) {
  hydra::linkRecord& pipe = m.links[1];
  pipe.fromNode = 2;
  pipe.toNode = 1;
  pipe.diameter = 0.5;
  pipe.length = 1000.0 * ftPerM;
  pipe.leakExponent = 1.18;
  pipe.leakCoefficient = 2e-8;
  m.nodes[2].elevation = 60.0 * ftPerM;
  m.nodeHeads[2] = 60.0 * ftPerM;
  return pipe;
}

TEST(PipeLeakage, LeakFlowIsCoefficientTimesLengthTimesMeanPressurePower) {
  OneJunction net(4, 1);
  hydra::model& m = net.m;
  hydra::linkRecord& pipe = leakyPipe(m);
  m.nodeHeads[1] = m.nodes[1].elevation + 40.0 * ftPerM;  // junction: 40 m
  m.sparse.adjacencyLists[1] = {{2, 1}};
  m.sparse.adjacencyLists[2] = {{1, 1}};
  const double expected = 2e-8 * 1000.0 * std::pow(20.0, 1.18);  // m3/s at mean 20 m
  EXPECT_NEAR(hydra::linkLeakLaw(m, 1, m.nodeHeads[2], m.nodeHeads[1]) / 35.31447540346788, expected, 1e-15);

  // Its line, for a leak standing on its law: through the law at the heads
  // it is drawn at, with the law's slope per foot at either end (the mean
  // pressure moves half a foot).
  m.hydraulics.matrixOffDiagonal.assign(2, 0.0);
  m.sparse.linkCoefficientIndex = {0, 1};
  hydra::prepareOutflowLaws(m);
  hydra::addPipeLeakageCoefficients(m);
  const hydra::outflowLine line = leakLinesOf(m)[1];
  EXPECT_NEAR(line.value / 35.31447540346788, expected, 1e-15);
  const double slope = expected * 1.18 / 20.0 * 0.5 * 0.3048 * 35.31447540346788;  // cfs per ft
  EXPECT_NEAR(line.slope, slope, 1e-12 * slope);
  // Its model in the trial's minimisation: the leak's link, on that line.
  ASSERT_EQ(m.hydraulics.modelledLeaks.size(), 1u);
  EXPECT_EQ(m.hydraulics.modelledLeaks[0].link, 1);

  hydra::collectPipeLeakage(m);
  EXPECT_DOUBLE_EQ(m.nodes[1].pipeLeakage, 0.5 * pipe.leakFlow);
  EXPECT_DOUBLE_EQ(m.nodes[2].pipeLeakage, 0.5 * pipe.leakFlow);
  pipe.diameter = 0.1;  // too small to leak
  EXPECT_EQ(hydra::linkLeakLaw(m, 1, m.nodeHeads[2], m.nodeHeads[1]), 0.0);
}

// A pipe's leak law as the solver makes it keeps the power its integral is
// counted from; the integral is the one of the law with nothing kept, to the
// bit, and a law whose exponent was changed after it was made takes its own.
TEST(PipeLeakage, ALeakLawsIntegralIsTheSameWithThePowerItKeeps) {
  OneJunction net(4, 1);
  hydra::model& m = net.m;
  hydra::linkRecord& pipe = leakyPipe(m);
  for (const double e : {0.5, 0.75, 1.0, 1.18, 1.5, 2.0, 2.7}) {
    pipe.leakExponent = e;
    const hydra::outflowLaw made = hydra::pipeLeakLaw(m, pipe);
    hydra::outflowLaw plain = made;
    plain.floorExponent = std::numeric_limits<double>::quiet_NaN();
    for (const double x : {1e-7, 3.3e-6, 0.01, 0.33, 7.0, 65.6, 300.0}) {
      EXPECT_EQ(hydra::lawIntegral(made, x), hydra::lawIntegral(plain, x)) << "exponent " << e << " at " << x;
      const double q = hydra::lawOutflow(made, x);
      EXPECT_EQ(hydra::pressureIntegral(made, q), hydra::pressureIntegral(plain, q)) << "exponent " << e << " at " << x;
    }
    // Above 1e-6 m its integral from there: by hand, K (p^(e+1) - 1e-6^(e+1)) / (e+1) per metre.
    hydra::outflowLaw other = made;
    other.exponent = e + 0.25;
    hydra::outflowLaw otherPlain = other;
    otherPlain.floorExponent = std::numeric_limits<double>::quiet_NaN();
    const double p = 20.0 * 0.3048;  // 20 ft in metres
    const double expected =
        other.scale * (std::pow(p, e + 1.25) - std::pow(1e-6, e + 1.25)) / ((e + 1.25) * 0.3048);
    EXPECT_NEAR(hydra::lawIntegral(other, 20.0), expected, 1e-13 * expected) << "exponent " << e;
    EXPECT_EQ(hydra::lawIntegral(other, 20.0), hydra::lawIntegral(otherPlain, 20.0)) << "exponent " << e;
  }
}

// A junction's laws brought to a new required demand are those made afresh
// for it, to the bit, over a grid in which every input of the laws varies;
// where anything else they are made from moved, or the demand law has a
// ramp or another shape, they are left as they were for lawsOf to make.
TEST(Laws, ARenewedDemandGivesTheLawsMadeAfresh) {
  auto sameLaw = [](const hydra::outflowLaw& a, const hydra::outflowLaw& b) {
    const double av[] = {a.start, a.ramp, a.rampTop, a.span, a.scale, a.exponent, a.offset,
                         a.full,  a.most, a.meanSlope, a.firstSecant};
    const double bv[] = {b.start, b.ramp, b.rampTop, b.span, b.scale, b.exponent, b.offset,
                         b.full,  b.most, b.meanSlope, b.firstSecant};
    return a.shape == b.shape && std::memcmp(av, bv, sizeof av) == 0;
  };
  auto sameLaws = [&](const hydra::junctionLaws& a, const hydra::junctionLaws& b) {
    return a.demand == b.demand && a.leakage == b.leakage && sameLaw(a.demandLaw, b.demandLaw) &&
           sameLaw(a.leakageLaw, b.leakageLaw);
  };
  int renewed = 0;
  int refused = 0;
  for (const int law : {0, 1, 2, 3, 4, 5}) {
    for (const int model : {1, 4, 5, 2}) {
      for (const double span : {0.0, 0.005, 0.33, 65.6}) {
        for (const double exponent : {2.0, 1.0, 0.5, 3.0}) {  // head-loss form: emitter exponents 0.5, 1, 2, 1/3
          for (const double pMinimum : {-3.0, 0.0, 15.0}) {
            for (const double emitter : {0.0, 0.7}) {
              OneJunction net(law, model, emitter);
              hydra::model& m = net.m;
              hydra::nodeRecord& n = m.nodes[1];
              n.emitterHeadlossExponent = exponent;
              n.pMinimum = pMinimum;
              n.pCritical = pMinimum + span;
              n.requiredDemand = 0.05;
              hydra::junctionLaws laws = hydra::lawsOf(m, n);
              for (const double demand : {0.07, 0.05, 1e-9, 0.0, -0.02, 0.3}) {
                n.requiredDemand = demand;
                const hydra::junctionLaws before = laws;
                if (hydra::renewDemand(laws, m, n)) {
                  ++renewed;
                  EXPECT_TRUE(sameLaws(laws, hydra::lawsOf(m, n)))
                      << "law " << law << " model " << model << " span " << span << " n " << exponent
                      << " pmin " << pMinimum << " emitter " << emitter << " demand " << demand;
                } else {
                  ++refused;
                  EXPECT_TRUE(sameLaws(laws, before));
                  laws = hydra::lawsOf(m, n);
                }
              }
              // Anything else it is made from moved: made afresh.
              const hydra::junctionLaws made = laws;
              const auto refusedAfter = [&](auto change) {
                OneJunction other(law, model, emitter);
                other.m.nodes[1] = n;
                change(other.m, other.m.nodes[1]);
                hydra::junctionLaws kept = made;
                return !hydra::renewDemand(kept, other.m, other.m.nodes[1]);
              };
              EXPECT_TRUE(refusedAfter([](hydra::model&, hydra::nodeRecord& j) { j.elevation += 1e-9; }));
              EXPECT_TRUE(refusedAfter([](hydra::model&, hydra::nodeRecord& j) { j.pMinimum += 1e-9; }));
              EXPECT_TRUE(refusedAfter([](hydra::model&, hydra::nodeRecord& j) { j.pCritical += 1e-9; }));
              EXPECT_TRUE(refusedAfter([](hydra::model&, hydra::nodeRecord& j) { j.emitterCoefficient += 1e-9; }));
              EXPECT_TRUE(
                  refusedAfter([](hydra::model&, hydra::nodeRecord& j) { j.emitterHeadlossExponent *= 1.0000001; }));
              EXPECT_TRUE(refusedAfter([](hydra::model&, hydra::nodeRecord& j) { j.outflowModel = 3; }));
              EXPECT_TRUE(refusedAfter([](hydra::model& o, hydra::nodeRecord&) { o.options.pddModel += 1; }));
              EXPECT_TRUE(refusedAfter([](hydra::model& o, hydra::nodeRecord&) { o.unitFactors[hydra::FLOW] *= 2; }));
              EXPECT_TRUE(
                  refusedAfter([](hydra::model& o, hydra::nodeRecord&) { o.unitFactors[hydra::PRESSURE] *= 2; }));
            }
          }
        }
      }
    }
  }
  // Both ways are taken across the grid.
  EXPECT_GT(renewed, 1000);
  EXPECT_GT(refused, 1000);
  // Laws not made by lawsOf are never renewed.
  OneJunction net(4, 1);
  hydra::junctionLaws none;
  EXPECT_FALSE(hydra::renewDemand(none, net.m, net.m.nodes[1]));
}

TEST(PipeLeakage, ALeakAtATinyPressureIsJudgedOnItsLawAtTenCentimetres) {
  // 1000 m of pipe at 2e-8 m3/s per m: 2e-5 0.1^1.18 m3/s at 10 cm of mean
  // pressure, so a leak is settled within the accuracy times that however
  // little the law gives at its pressure; far above the law's own value
  // sets the bound. (Judged on its own law alone, a leak at half a
  // millimetre missed it for trial after trial while the ramp junctions at
  // its ends moved by a hundredth of their ramp.)
  OneJunction net(4, 1);
  hydra::model& m = net.m;
  hydra::linkRecord& pipe = leakyPipe(m);
  m.nodes[1].leakage = 0.0;
  m.hydraulics.pipeLaws.assign(2, {});
  const double cfsPerCubicMetre = 35.31447540346788;
  const double atTenCentimetres = 2e-8 * 1000.0 * std::pow(0.1, 1.18) * cfsPerCubicMetre;
  for (const double meanPressure : {0.0005, 20.0}) {
    m.nodeHeads[1] = m.nodes[1].elevation + 2.0 * meanPressure * ftPerM;
    hydra::prepareOutflowLaws(m);  // the junction's own law holds
    const double law = 2e-8 * 1000.0 * std::pow(meanPressure, 1.18) * cfsPerCubicMetre;
    const double bound = 0.001 * std::max(law, atTenCentimetres);
    for (const double off : {0.5, 2.0}) {
      pipe.leakFlow = law + off * bound;
      EXPECT_EQ(hydra::outflowLawsHold(m), off < 1.0) << meanPressure << " m, " << off;
    }
  }
}

// A chain of junctions 1..n-1 ending at a reservoir n, link k from node k to
// node k + 1, each 100 m long, at pressures that vary along the chain. Each
// link's leak follows its law at the mean pressure of its ends, and each
// junction withdraws half the leak of either link it touches. The long chain
// has more nodes than their records leave room for in the cache, so both
// ways of walking the links and nodes are covered.
TEST(PipeLeakage, EveryLinkLeaksByItsLawAndEachEndTakesHalf) {
  for (const int n : {12, 40000}) {
    hydra::model m;
    m.counts.junctionCount = n - 1;
    m.counts.nodeCount = n;
    m.counts.linkCount = n - 1;
    m.options.pddModel = 4;
    m.nodes.resize(static_cast<std::size_t>(n + 1));
    m.links.resize(static_cast<std::size_t>(n));
    m.nodeHeads.assign(static_cast<std::size_t>(n + 1), 0.0);
    m.sparse.adjacencyLists.resize(static_cast<std::size_t>(n + 1));
    m.sparse.nodeRows.assign(static_cast<std::size_t>(n + 1), 0);
    m.sparse.linkCoefficientIndex.assign(static_cast<std::size_t>(n), 0);
    std::vector<double> pressure(static_cast<std::size_t>(n + 1), 0.0);  // m
    for (int i = 1; i <= n; ++i) {
      const auto u = static_cast<std::size_t>(i);
      m.nodes[u].elevation = (i % 7) * ftPerM;
      pressure[u] = i < n ? 20.0 + i % 11 : 0.0;
      m.nodeHeads[u] = m.nodes[u].elevation + pressure[u] * ftPerM;
      if (i < n) m.sparse.nodeRows[u] = i;
      // Newest link first: the one to the next node, then the one from the previous.
      if (i < n) m.sparse.adjacencyLists[u].push_back({i + 1, i});
      if (i > 1) m.sparse.adjacencyLists[u].push_back({i - 1, i - 1});
    }
    for (int k = 1; k < n; ++k) {
      hydra::linkRecord& pipe = m.links[static_cast<std::size_t>(k)];
      pipe.fromNode = k;
      pipe.toNode = k + 1;
      pipe.diameter = 0.5;
      pipe.length = 100.0 * ftPerM;
      pipe.leakExponent = 1.18;
      pipe.leakCoefficient = 2e-8;
      m.sparse.linkCoefficientIndex[static_cast<std::size_t>(k)] = k;
    }
    hydra::hydraulicState& h = m.hydraulics;
    h.matrixDiagonal.assign(static_cast<std::size_t>(n + 1), 0.0);
    h.rightHandSide.assign(static_cast<std::size_t>(n + 1), 0.0);
    h.flowBalance.assign(static_cast<std::size_t>(n + 1), 0.0);
    h.matrixOffDiagonal.assign(static_cast<std::size_t>(n), 0.0);
    h.emitterFlows.assign(static_cast<std::size_t>(n + 1), 0.0);
    h.leakPoints.assign(static_cast<std::size_t>(n), {});
    // The leaks start on their laws at these heads; the lines pass through them.
    hydra::prepareOutflowLaws(m);
    hydra::addPipeLeakageCoefficients(m);

    // m3/s by the law, in cfs.
    auto law = [&](int k) {
      const double mean = 0.5 * (pressure[static_cast<std::size_t>(k)] + pressure[static_cast<std::size_t>(k + 1)]);
      return 2e-8 * 100.0 * std::pow(mean, 1.18) * 35.31447540346788;
    };
    const std::vector<hydra::outflowLine> lines = leakLinesOf(m);
    double leaked = 0.0;
    for (int k = 1; k < n; ++k) {
      hydra::linkRecord& pipe = m.links[static_cast<std::size_t>(k)];
      pipe.leakFlow = lines[static_cast<std::size_t>(k)].value;
      ASSERT_NEAR(pipe.leakFlow, law(k), 1e-12 * law(k)) << n << " nodes, link " << k;
      leaked += pipe.leakFlow;
    }
    hydra::collectPipeLeakage(m);
    double withdrawn = 0.0;
    for (int i = 1; i <= n; ++i) {
      const double expected = 0.5 * ((i > 1 ? law(i - 1) : 0.0) + (i < n ? law(i) : 0.0));
      const double taken = m.nodes[static_cast<std::size_t>(i)].pipeLeakage;
      ASSERT_NEAR(taken, expected, 1e-12 * expected) << n << " nodes, node " << i;
      withdrawn += taken;
    }
    EXPECT_NEAR(withdrawn, leaked, 1e-12 * leaked) << n << " nodes";
  }
}

}  // namespace

namespace {

TEST(PddCoefficient, KeptAsGivenAndZeroExactlyWhereTheHeadLossFormIs) {
  struct Case {
    double c, n;
  };
  const Case cases[] = {
      {1.0, 2.0},     {28.317, 2.0},  {1e-300, 2.0},  {1e-300, 10.0}, {1e300, 2.0},
      {2.8e11, 10.0}, {3e11, 10.0},   {1e6, 100.0},   {2.0, 100.0},   {1e20, 40.0},
      {5e4, 0.0},     {5e4, -3.0},    {1e-5, -200.0}, {7.0, 1.0 / 0.6}};
  for (const double pressureFactor : {0.3048, 0.4333}) {
    OneJunction j(1, 1);
    j.m.unitFactors[hydra::PRESSURE] = pressureFactor;
    for (const Case& c : cases) {
      const double form = std::pow(28.317 / c.c, c.n) / pressureFactor;
      const double kept = hydra::keptPddCoefficient(j.m, c.c, c.n);
      EXPECT_EQ(kept, form != 0.0 ? c.c : 0.0) << c.c << " " << c.n << " " << pressureFactor;
    }
  }
}

}  // namespace

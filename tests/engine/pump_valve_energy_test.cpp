// Pumps and valves in the network's energy: each one's head loss as a
// function of its own flow and the integral of that loss, against forms
// worked out by hand for every pump curve and for PBVs and GPVs; where the
// loss falls, or is no function of the flow, neither is given. Then small
// networks with each of them, whose line search stays on and whose solution
// is the closed form's.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/headloss.h"
#include "engine/minimise.h"
#include "engine/model.h"
#include "engine/solver.h"
#include "tests/engine/network_fixture.h"

namespace {

using testnet::network;

std::size_t at(int i) { return static_cast<std::size_t>(i); }

int addCurve(network& n, std::vector<double> x, std::vector<double> y) {
  hydra::curveRecord c;
  c.xValues = std::move(x);
  c.yValues = std::move(y);
  n.m.curves.push_back(c);
  return static_cast<int>(n.m.curves.size()) - 1;
}

// A pump from a reservoir to junction 1 whose record the case then shapes.
int pumpFromReservoir(network& n) {
  n.junction(0.0);
  return n.pump(n.reservoir(0.0), 1, 100.0, 0.5, 2.0, 1.0);
}

// A valve from a reservoir to junction 1, opened: a PRV, PSV or FCV with a
// setting active, any other open.
int valveFromReservoir(network& n, std::uint8_t type, double setting, double minorLoss = 0.0) {
  n.junction(0.0);
  const int k = n.valve(type, n.reservoir(10.0), 1, 1.0, setting, minorLoss);
  n.open();
  return k;
}

void makeCustom(network& n, int k, std::vector<double> x, std::vector<double> y) {
  hydra::pumpRecord& p = n.m.pumps[at(std::lround(n.m.links[at(k)].diameter))];
  p.curveType = 2;
  p.headCurve = addCurve(n, std::move(x), std::move(y));
}

// A constant power pump: the reader's record for a head gain c / q at
// speed 1 (c = 8.814 times the power).
void makeConstantPower(network& n, int k, double c) {
  hydra::pumpRecord& p = n.m.pumps[at(std::lround(n.m.links[at(k)].diameter))];
  p.curveType = 0;
  p.shutoffHead = 0.0;
  p.curveCoefficient = -c;
  p.curveExponent = -1.0;
}

// The custom curve (0, 100), (2, 90), (4, 70), (6, 40) and its integral
// from no flow, by segment: 100 q - 2.5 q^2 to 2 (190), then 110 q - 5 q^2
// less 10 to 4 (350), then 130 q - 7.5 q^2 less 50; the first segment
// extended below no flow, the last beyond 6.
double customHead(double q) { return q <= 2.0 ? 100.0 - 5.0 * q : q <= 4.0 ? 110.0 - 10.0 * q : 130.0 - 15.0 * q; }
double customHeadIntegral(double q) {
  if (q <= 2.0) return 100.0 * q - 2.5 * q * q;
  if (q <= 4.0) return 110.0 * q - 5.0 * q * q - 10.0;
  return 130.0 * q - 7.5 * q * q - 50.0;
}

// The GPV curve (0, 1), (2, 2), (4, 6): 1 + q / 2, then 2 q - 2; its
// integral q + q^2 / 4 to 2 (3), then q^2 - 2 q + 3. The valve's loss is
// odd in the flow, so its integral from no flow is even.
double gpvCurve(double q) { return q <= 2.0 ? 1.0 + 0.5 * q : 2.0 * q - 2.0; }
double gpvCurveIntegral(double q) { return q <= 2.0 ? q + 0.25 * q * q : q * q - 2.0 * q + 3.0; }

struct lawCase {
  std::string name;
  std::function<int(network&)> build;  // the link; the network opened, its setting and flow set
  std::function<double(double)> loss;  // by hand
  std::function<double(double)> primitive;
  double low, high;                    // flows checked, the present flow inside
  std::vector<double> kinks;           // where the loss is not smooth
  std::vector<double> outside;         // flows where its loss falls: no loss given
};

std::vector<lawCase> lawCases() {
  const double t = std::sqrt(5.0);  // PBV: 2 q^2 reaches its setting of 10
  return {
      {"power curve, exponent 2, full speed",
       [](network& n) {
         const int k = pumpFromReservoir(n);
         n.open();
         n.m.linkFlows[at(k)] = 3.0;
         return k;
       },
       [](double q) { return -100.0 + 0.5 * std::fabs(q) * q; },
       [](double q) { return -100.0 * q + 0.5 * std::pow(std::fabs(q), 3.0) / 3.0; }, -5.0, 20.0, {}, {}},
      {"power curve, exponent 1.5, speed 0.8: gain s^2 h(q / s)",
       [](network& n) {
         n.junction(0.0);
         const int k = n.pump(n.reservoir(0.0), 1, 100.0, 0.3, 1.5, 1.0);
         n.open();
         n.m.linkSettings[at(k)] = 0.8;
         n.m.linkFlows[at(k)] = 6.0;
         return k;
       },
       [](double q) { return -64.0 + 0.3 * std::sqrt(0.8) * std::copysign(std::pow(std::fabs(q), 1.5), q); },
       [](double q) { return -64.0 * q + 0.3 * std::sqrt(0.8) * std::pow(std::fabs(q), 2.5) / 2.5; }, -3.0, 30.0,
       {},
       {}},
      {"constant power 500 at speed 0.9: gain 500 s^3 / q where it runs",
       [](network& n) {
         const int k = pumpFromReservoir(n);
         makeConstantPower(n, k, 500.0);
         n.open();
         n.m.linkSettings[at(k)] = 0.9;
         n.m.linkFlows[at(k)] = 2.0;
         return k;
       },
       [](double q) { return -500.0 * 0.729 / q; }, [](double q) { return -500.0 * 0.729 * std::log(q); }, 0.05,
       40.0, {}, {5e-7, 0.0, -1e-6, -2.0}},
      {"custom curve at full speed: its first segment on below no flow",
       [](network& n) {
         const int k = pumpFromReservoir(n);
         makeCustom(n, k, {0.0, 2.0, 4.0, 6.0}, {100.0, 90.0, 70.0, 40.0});
         n.open();
         n.m.linkFlows[at(k)] = 3.0;
         return k;
       },
       [](double q) { return -customHead(q); }, [](double q) { return -customHeadIntegral(q); }, -2.0, 9.0,
       {2.0, 4.0}, {-2.5, -10.0}},
      {"custom curve at speed 0.5: -s^2 H(q / s)",
       [](network& n) {
         const int k = pumpFromReservoir(n);
         makeCustom(n, k, {0.0, 2.0, 4.0, 6.0}, {100.0, 90.0, 70.0, 40.0});
         n.open();
         n.m.linkSettings[at(k)] = 0.5;
         n.m.linkFlows[at(k)] = -0.5;
         return k;
       },
       [](double q) { return -0.25 * customHead(2.0 * q); },
       [](double q) { return -0.125 * customHeadIntegral(2.0 * q); }, -1.0, 4.5, {1.0, 2.0}, {-1.1}},
      {"GPV with a rising curve: odd in the flow, a jump through no flow",
       [](network& n) {
         const int k = valveFromReservoir(n, hydra::GPV, addCurve(n, {0.0, 2.0, 4.0}, {1.0, 2.0, 6.0}));
         n.m.linkFlows[at(k)] = -1.0;
         return k;
       },
       [](double q) { return std::copysign(gpvCurve(std::fabs(q)), q); },
       [](double q) { return gpvCurveIntegral(std::fabs(q)); }, -5.0, 7.0, {-2.0, 0.0, 2.0}, {}},
      {"PBV with a minor loss: 10 until 2 q^2 exceeds it",
       [](network& n) {
         const int k = valveFromReservoir(n, hydra::PBV, 10.0, 2.0);
         n.m.linkFlows[at(k)] = 1.0;
         return k;
       },
       [t](double q) { return std::fabs(q) <= t ? 10.0 : 2.0 * std::fabs(q) * q; },
       [t](double q) {
         if (std::fabs(q) <= t) return 10.0 * q;
         // Beyond the held span the loss is 2 |q| q, not odd about it.
         return std::copysign(10.0 * t, q) + 2.0 / 3.0 * (std::pow(std::fabs(q), 3.0) - t * t * t);
       },
       -4.0, 4.0, {-t, t}, {}},
      {"PBV without a minor loss: 10 whatever the flow",
       [](network& n) {
         const int k = valveFromReservoir(n, hydra::PBV, 10.0);
         n.m.linkFlows[at(k)] = 1.0;
         return k;
       },
       [](double) { return 10.0; }, [](double q) { return 10.0 * q; }, -4.0, 4.0, {}, {}},
  };
}

// Each law: its loss and integral are the hand-worked ones; the loss never
// falls; the integral's derivative is the loss; an integral over a rising
// interval lies between the loss at its ends times its length (so it turns
// sign with the interval); and no flow where the loss falls has a loss.
TEST(PumpValveEnergy, LossAndIntegralOfEachCurveForm) {
  constexpr int points = 60;
  for (const lawCase& c : lawCases()) {
    SCOPED_TRACE(c.name);
    network n(0);
    const int k = c.build(n);
    auto loss = [&](double q) { return hydra::headLossAt(n.m, k, q); };
    auto integral = [&](double a, double b) { return hydra::headLossIntegral(n.m, k, a, b); };
    const double scale = std::max(std::fabs(c.loss(c.low)), std::fabs(c.loss(c.high)));
    double last = -std::numeric_limits<double>::infinity();
    for (int i = 0; i <= points; ++i) {
      // Off a regular grid, so that no point falls on a kink.
      const double q = c.low + (c.high - c.low) * (i + 0.5 * std::sqrt(0.3) * (i % 2)) / (points + 1.0);
      EXPECT_NEAR(loss(q), c.loss(q), 1e-12 * scale) << "q " << q;
      EXPECT_GE(loss(q), last) << "q " << q;
      last = loss(q);
      const double from = c.low + 0.37 * (c.high - c.low);
      const double whole = c.primitive(q) - c.primitive(from);
      EXPECT_NEAR(integral(from, q), whole, 1e-11 * scale * (c.high - c.low)) << "q " << q;
      EXPECT_NEAR(integral(q, from), -integral(from, q), 1e-14 * scale * (c.high - c.low)) << "q " << q;
      const double a = std::min(from, q);
      const double b = std::max(from, q);
      EXPECT_GE(integral(a, b), loss(a) * (b - a) - 1e-12 * scale) << "q " << q;
      EXPECT_LE(integral(a, b), loss(b) * (b - a) + 1e-12 * scale) << "q " << q;
      bool nearKink = false;
      const double h = 1e-6 * (c.high - c.low);
      for (double kink : c.kinks) nearKink = nearKink || std::fabs(q - kink) < 2.0 * h;
      if (!nearKink && q - h > c.low && q + h < c.high) {
        const double slope = (integral(from, q + h) - integral(from, q - h)) / (2.0 * h);
        EXPECT_NEAR(slope, c.loss(q), 1e-6 * scale) << "q " << q;
      }
    }
    for (double q : c.outside) {
      EXPECT_TRUE(std::isnan(loss(q))) << "q " << q;
      EXPECT_TRUE(std::isnan(integral(n.m.linkFlows[at(k)], q))) << "q " << q;
    }
  }
}

// Where the loss is no function of the flow, or falls, about the present
// flow: no loss and no integral anywhere.
TEST(PumpValveEnergy, OutOfTheEnergyWhereTheLossIsNoRisingFunctionOfTheFlow) {
  struct outCase {
    std::string name;
    std::function<int(network&)> build;
  };
  const std::vector<outCase> cases = {
      {"active PRV", [](network& n) { return valveFromReservoir(n, hydra::PRV, 5.0); }},
      {"active PSV", [](network& n) { return valveFromReservoir(n, hydra::PSV, 5.0); }},
      {"active FCV", [](network& n) { return valveFromReservoir(n, hydra::FCV, 0.5); }},
      {"GPV whose curve falls",
       [](network& n) { return valveFromReservoir(n, hydra::GPV, addCurve(n, {0.0, 2.0, 4.0}, {1.0, 3.0, 2.0})); }},
      {"GPV with a negative loss at no flow",
       [](network& n) { return valveFromReservoir(n, hydra::GPV, addCurve(n, {0.0, 2.0}, {-1.0, 3.0})); }},
      {"constant power pump at a flow below 1e-6",
       [](network& n) {
         const int k = pumpFromReservoir(n);
         makeConstantPower(n, k, 500.0);
         n.open();
         n.m.linkFlows[at(k)] = 1e-7;
         return k;
       }},
      {"custom pump running backwards beyond its curve's second flow",
       [](network& n) {
         const int k = pumpFromReservoir(n);
         makeCustom(n, k, {0.0, 2.0, 4.0, 6.0}, {100.0, 90.0, 70.0, 40.0});
         n.open();
         n.m.linkFlows[at(k)] = -3.0;
         return k;
       }},
  };
  for (const outCase& c : cases) {
    SCOPED_TRACE(c.name);
    network n(0);
    const int k = c.build(n);
    for (double q : {-2.0, 0.0, 1.0, 5.0}) {
      EXPECT_TRUE(std::isnan(hydra::headLossAt(n.m, k, q))) << q;
      EXPECT_TRUE(std::isnan(hydra::headLossIntegral(n.m, k, n.m.linkFlows[at(k)], q))) << q;
    }
  }
  // Closed, or at no speed, a pump is a closed link: in the energy.
  network n(0);
  const int k = pumpFromReservoir(n);
  makeConstantPower(n, k, 500.0);
  n.open();
  n.m.linkFlows[at(k)] = -1.0;
  n.m.linkSettings[at(k)] = 0.0;
  EXPECT_EQ(hydra::headLossAt(n.m, k, -1.0), -1e8);
  EXPECT_EQ(hydra::headLossIntegral(n.m, k, -1.0, 1.0), 0.0);
}

// Hazen-Williams loss of 1000 ft of 1 ft pipe at C 100, by the resistance
// formula the head-loss tests check against textbooks.
double pipeLoss(double q) {
  const double r = 4.72562329 * 1000.0 / std::pow(100.0, 1.852);
  return std::copysign(r * std::pow(std::fabs(q), 1.852), q);
}

// The root of a rising function by bisection.
double root(const std::function<double(double)>& f, double low, double high) {
  for (int i = 0; i < 200; ++i) {
    const double middle = 0.5 * (low + high);
    (f(middle) < 0.0 ? low : high) = middle;
  }
  return 0.5 * (low + high);
}

struct networkCase {
  std::string name;
  // Builds and opens the network; gives the link whose flow is checked.
  std::function<int(network&)> build;
  // The sum of the losses along the one path less the fall of the
  // reservoirs' heads along it, by hand, rising in the flow: its root is
  // the solution.
  std::function<double(double)> imbalance;
  double deviceStart;  // the pump's or valve's flow at the trial tested
};

// R(0) -> pump -> J1 -> 1000 ft pipe -> R(head).
int pumpLine(network& n, double downstream, const std::function<void(network&, int)>& shape) {
  const int j = n.junction(0.0);
  const int low = n.reservoir(0.0);
  const int high = n.reservoir(downstream);
  const int pump = n.pump(low, j, 100.0, 0.5, 2.0, 1.0);
  shape(n, pump);
  const int pipe = n.pipe(j, high, 1000.0, 1.0, 100.0);
  n.open();
  return pipe;
}

// R(100) -> 1000 ft pipe -> J1 -> valve -> J2 -> 1000 ft pipe -> R(0).
int valveLine(network& n, std::uint8_t type, double setting, double minorLoss) {
  const int j1 = n.junction(0.0);
  const int j2 = n.junction(0.0);
  const int high = n.reservoir(100.0);
  const int low = n.reservoir(0.0);
  n.pipe(high, j1, 1000.0, 1.0, 100.0);
  const int valve = n.valve(type, j1, j2, 1.0, setting, minorLoss);
  const int pipe = n.pipe(j2, low, 1000.0, 1.0, 100.0);
  n.open();
  n.m.linkStatuses[at(valve)] = hydra::OPEN;
  return pipe;
}

std::vector<networkCase> networkCases() {
  return {
      {"power curve pump", [](network& n) { return pumpLine(n, 50.0, [](network&, int) {}); },
       [](double q) { return -(100.0 - 0.5 * q * q) + pipeLoss(q) + 50.0; }, 6.0},
      {"custom curve pump",
       [](network& n) {
         return pumpLine(n, 50.0, [](network& m, int k) {
           makeCustom(m, k, {0.0, 4.0, 8.0, 12.0}, {100.0, 90.0, 60.0, 0.0});
         });
       },
       [](double q) {
         const double head = q <= 4.0 ? 100.0 - 2.5 * q : q <= 8.0 ? 120.0 - 7.5 * q : 180.0 - 15.0 * q;
         return -head + pipeLoss(q) + 50.0;
       },
       6.0},
      {"constant power pump",
       [](network& n) { return pumpLine(n, 0.0, [](network& m, int k) { makeConstantPower(m, k, 50.0); }); },
       [](double q) { return -50.0 / q + pipeLoss(q); }, 4.0},
      {"PBV", [](network& n) { return valveLine(n, hydra::PBV, 10.0, 0.0); },
       [](double q) { return 2.0 * pipeLoss(q) + 10.0 - 100.0; }, 6.0},
      {"GPV",
       [](network& n) {
         const int curve = addCurve(n, {0.0, 5.0, 10.0}, {0.0, 20.0, 60.0});
         return valveLine(n, hydra::GPV, curve, 0.0);
       },
       [](double q) { return 2.0 * pipeLoss(q) + (q <= 5.0 ? 4.0 * q : 8.0 * q - 20.0) - 100.0; }, 4.0},
  };
}

// A pump or valve in the network keeps the line search on for the rest: a
// trial whose pipes start at 0.01 cfs overshoots by far, and every link
// takes the same share of its step, cut short where the network's energy
// (the links' loss integrals less the solved heads' fall times the flows)
// lies below its value at the whole step. The solution from the usual
// start is the closed form's.
TEST(PumpValveEnergy, SmallNetworksKeepTheirLineSearchAndConverge) {
  for (const networkCase& c : networkCases()) {
    SCOPED_TRACE(c.name);
    network n(0);
    const int pipe = c.build(n);
    const double solution = root(c.imbalance, 1e-3, 100.0);
    int trials = 0;
    double change = 0.0;
    ASSERT_EQ(hydra::solveNetwork(n.m, trials, change), 0);
    EXPECT_LE(change, n.m.options.hydraulicAccuracy);
    EXPECT_LE(trials, 12);
    EXPECT_NEAR(n.flow(pipe), solution, 1e-6 * solution);

    // One trial from pipes at 0.01 cfs, the pump or valve near its solution.
    const int links = n.m.counts.linkCount;
    std::vector<double> start(at(links + 1));
    for (int k = 1; k <= links; ++k) {
      start[at(k)] = n.m.links[at(k)].type == hydra::PIPE ? 0.01 : c.deviceStart;
      n.m.linkFlows[at(k)] = start[at(k)];
    }
    hydra::assembleMatrix(n.m);
    ASSERT_EQ(hydra::solveWithModels(n.m), 0);
    for (int i = 1; i <= n.m.counts.junctionCount; ++i)
      n.m.nodeHeads[at(i)] = n.m.hydraulics.rightHandSide[at(n.m.sparse.nodeRows[at(i)])];
    n.m.hydraulics.firstTrial = false;
    n.m.hydraulics.lawsMissed = false;
    n.m.hydraulics.relaxationFactor = 1.0;
    (void)hydra::updateFlows(n.m);
    const std::vector<double>& steps = n.m.hydraulics.linkSteps;
    EXPECT_GT(start[at(pipe)] + steps[at(pipe)], 1.3 * solution);
    const double share = (n.flow(pipe) - start[at(pipe)]) / steps[at(pipe)];
    EXPECT_GT(share, 0.0);
    EXPECT_LT(share, 0.9);
    auto energy = [&](double a) {
      double sum = 0.0;
      for (int k = 1; k <= links; ++k) {
        const hydra::linkRecord& l = n.m.links[at(k)];
        const double fall = n.head(l.fromNode) - n.head(l.toNode);
        const double q = start[at(k)];
        sum += hydra::headLossIntegral(n.m, k, q, q + a * steps[at(k)]) - fall * a * steps[at(k)];
      }
      return sum;
    };
    for (int k = 1; k <= links; ++k) {
      EXPECT_NEAR(n.flow(k), start[at(k)] + share * steps[at(k)], 1e-9 * std::fabs(steps[at(k)])) << k;
    }
    // Put back the start: the energy is weighed from it.
    for (int k = 1; k <= links; ++k) n.m.linkFlows[at(k)] = start[at(k)];
    EXPECT_LT(energy(share), 0.0);
    EXPECT_LT(energy(share), energy(1.0));
  }
}

}  // namespace

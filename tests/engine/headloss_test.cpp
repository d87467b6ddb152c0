#include "engine/headloss.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "engine/model.h"
#include "tests/engine/network_fixture.h"

namespace {

using testnet::network;

constexpr double cfsToCms = 0.028316846592;
constexpr double ftToM = 0.3048;

double P(const network& n, int k) { return n.m.hydraulics.inverseGradients[static_cast<std::size_t>(k)]; }
double Y(const network& n, int k) { return n.m.hydraulics.flowCorrections[static_cast<std::size_t>(k)]; }

// Newton's linearisation of a head-loss law h(q): P = 1 / h'(q), Y = P h(q).
void expectNewton(const network& n, int k, const std::function<double(double)>& h, double q, double rel = 1e-6) {
  const double step = 1e-6 * std::max(std::fabs(q), 1e-3);
  const double slope = (h(q + step) - h(q - step)) / (2.0 * step);
  EXPECT_NEAR(P(n, k), 1.0 / slope, rel * std::fabs(1.0 / slope)) << "q " << q;
  EXPECT_NEAR(Y(n, k), h(q) / slope, rel * std::fabs(h(q) / slope) + 1e-12) << "q " << q;
}

TEST(HeadlossResistance, FormulasAgreeWithTextbookHeadLosses) {
  // Hazen-Williams in SI: h = 10.67 L Q^1.852 / (C^1.852 d^4.8704), metres.
  {
    network n(0);
    n.junction(0.0);
    const int k = n.pipe(n.reservoir(100.0), 1, 1000.0, 1.0, 120.0);
    hydra::computeResistance(n.m, k);
    const double q = 2.0;
    const double si = 10.67 * 1000.0 * ftToM * std::pow(q * cfsToCms, 1.852) /
                      (std::pow(120.0, 1.852) * std::pow(ftToM, 4.8704));
    EXPECT_NEAR(n.m.links[1].resistance * std::pow(q, 1.852), si / ftToM, 0.003 * si / ftToM);
  }
  // Darcy-Weisbach without the friction factor: f L V^2 / (2 g d) / f; at
  // V = 1 ft/s in a 1 ft pipe of 1000 ft, 1000 / 64.4.
  {
    network n(1);
    n.junction(0.0);
    const int k = n.pipe(n.reservoir(100.0), 1, 1000.0, 1.0, 0.001);
    hydra::computeResistance(n.m, k);
    const double q = 3.141592654 / 4.0;
    EXPECT_NEAR(n.m.links[1].resistance * q * q, 1000.0 / 64.4, 1e-9);
  }
  // Manning (US): S = (n V / (1.49 R^(2/3)))^2 with R = d / 4.
  {
    network n(2);
    n.junction(0.0);
    const int k = n.pipe(n.reservoir(100.0), 1, 1000.0, 1.0, 0.012);
    hydra::computeResistance(n.m, k);
    const double q = 3.141592654 / 4.0;
    const double s = std::pow(0.012 * 1.0 / (1.49 * std::pow(0.25, 2.0 / 3.0)), 2.0);
    EXPECT_NEAR(n.m.links[1].resistance * q * q, s * 1000.0, 1e-3 * s * 1000.0);
  }
  // A pump gets a large resistance, a valve the smallest one.
  network n(0);
  n.junction(0.0);
  const int r = n.reservoir(0.0);
  const int pump = n.pump(r, 1, 100.0, 1.0, 2.0, 1.0);
  const int valve = n.valve(hydra::TCV, r, 1, 1.0, 1.0);
  hydra::computeResistance(n.m, pump);
  hydra::computeResistance(n.m, valve);
  EXPECT_EQ(n.m.links[static_cast<std::size_t>(pump)].resistance, 1e8);
  EXPECT_EQ(n.m.links[static_cast<std::size_t>(valve)].resistance, 1e-6);
}

double swameeJain(double relRoughness, double re) {
  const double l = std::log10(relRoughness / 3.7 + 5.74 / std::pow(re, 0.9));
  return 0.25 / (l * l);
}

TEST(HeadlossFriction, DarcyWeisbachFactorInEveryRegime) {
  network n(1);
  n.junction(0.0);
  const double d = 0.5;
  const double e = 0.0005;
  const int k = n.pipe(n.reservoir(1.0), 1, 100.0, d, e);
  n.open();
  const double nu = n.m.options.viscosity;
  auto factorAt = [&](double re) {
    n.m.linkFlows[1] = re * 3.141592654 * nu * d / 4.0;  // Re = 4 Q / (pi nu d)
    return hydra::darcyWeisbachFactor(n.m, k);
  };
  EXPECT_NEAR(factorAt(1000.0), 64.0 / 1000.0, 1e-9);            // laminar
  EXPECT_NEAR(factorAt(1999.0), 64.0 / 1999.0, 1e-9);
  EXPECT_EQ(factorAt(4.0), 8.0);                                  // creeping flow
  EXPECT_NEAR(factorAt(1e5), swameeJain(e / d, 1e5), 1e-6 * swameeJain(e / d, 1e5));  // turbulent
  // The turbulent law is within 2% of Colebrook-White.
  double f = 0.02;
  for (int i = 0; i < 50; ++i) {
    const double x = -2.0 * std::log10(e / d / 3.7 + 2.51 / (1e5 * std::sqrt(f)));
    f = 1.0 / (x * x);
  }
  EXPECT_NEAR(factorAt(1e5), f, 0.02 * f);
  // The transition curve meets the laminar law at Re 2000 and the turbulent
  // law at Re 4000.
  EXPECT_NEAR(factorAt(2000.0 * (1 + 1e-9)), 0.032, 1e-8);
  EXPECT_NEAR(factorAt(4000.0 * (1 - 1e-9)), swameeJain(e / d, 4000.0), 1e-5 * swameeJain(e / d, 4000.0));
  const double mid = factorAt(3000.0);
  EXPECT_GT(mid, std::min(0.032, swameeJain(e / d, 4000.0)));
  EXPECT_LT(mid, std::max(0.032, swameeJain(e / d, 4000.0)) * 1.5);
}

TEST(HeadlossCoefficients, PipesLinearisedByNewton) {
  for (int formula : {0, 1}) {
    network n(formula);
    n.junction(0.0);
    const double minorLoss = 0.3;
    const int k = n.pipe(n.reservoir(1.0), 1, 800.0, 0.75, formula == 0 ? 110.0 : 0.0008, minorLoss);
    n.open();
    const double r = n.m.links[1].resistance;
    for (double q : {1.7, -0.9}) {
      n.m.linkFlows[1] = q;
      hydra::pipeCoefficients(n.m, k);
      if (formula == 0) {
        expectNewton(n, k, [&](double x) { return std::copysign(r * std::pow(std::fabs(x), 1.852) + minorLoss * x * x, x); }, q);
      } else {
        // The friction factor is held at its value for the current flow.
        const double f = hydra::darcyWeisbachFactor(n.m, k);
        expectNewton(n, k, [&](double x) { return std::copysign((f * r + minorLoss) * x * x, x); }, q);
      }
    }
  }
}

// A pipe's power of its flow by the friction exponent is kept from one
// trial to the next: its coefficients and its loss along a walk of flows
// like a solution's (near steps, far ones, back to a flow already taken, a
// flow turning, none) are those of the library's powers, bit for bit.
TEST(HeadlossFriction, KeptPowersAreTheLibrarysAlongTheTrials) {
  for (int formula : {0, 2}) {
    for (double minorLoss : {0.0, 0.3}) {
      network n(formula);
      n.junction(0.0);
      const int k = n.pipe(n.reservoir(1.0), 1, 800.0, 0.75, formula == 0 ? 110.0 : 0.012, minorLoss);
      n.open();
      hydra::keepFrictionPowers(n.m);
      const double r = n.m.links[1].resistance;
      const double e = n.m.options.frictionExponent;
      for (double q : {1.7, 1.7003, 1.7003, 1.9, 1.7, 0.2, -0.2, -0.19, 1e-9, 0.0, 0.0, -0.9, -0.9}) {
        const std::string where = "formula " + std::to_string(formula) + " minor loss " + std::to_string(minorLoss) +
                                  " q " + std::to_string(q);
        // The line search weighs the loss at a flow, the next trial starts
        // from it: its power is kept by the one and served to the other.
        const double a = std::fabs(q);
        EXPECT_EQ(hydra::headLossNear(n.m, k, q), (q < 0.0 ? -1.0 : 1.0) * r * std::pow(a, e) + minorLoss * a * q)
            << where;
        EXPECT_EQ(hydra::headLossNear(n.m, k, q), hydra::headLossAt(n.m, k, q)) << where;
        n.m.linkFlows[1] = q;
        hydra::pipeCoefficients(n.m, k);
        if ((r + minorLoss) * a >= n.m.options.resistanceTolerance) {
          const double h = r * std::pow(a, e);
          const double hml = minorLoss * a * a;
          const double p = q / (e * h + 2.0 * hml);
          EXPECT_EQ(P(n, k), std::fabs(p)) << where;
          EXPECT_EQ(Y(n, k), p * (h + hml)) << where;
          expectNewton(n, k, [&](double x) { return hydra::headLossAt(n.m, k, x); }, q);
        }
      }
    }
  }
}

// Powers kept for one exponent serve no other, and none is served before
// the library took one: a flow of nought is no exception (under an
// exponent below nought its power is infinite).
TEST(HeadlossFriction, KeptPowersServeOnlyTheirOwnExponent) {
  network n(0);
  n.junction(0.0);
  const int k = n.pipe(n.reservoir(1.0), 1, 800.0, 0.75, 110.0);
  n.open();
  hydra::keepFrictionPowers(n.m);
  const double r = n.m.links[1].resistance;
  n.m.linkFlows[1] = 1.5;
  hydra::pipeCoefficients(n.m, k);  // keeps 1.5^1.852
  n.m.options.frictionExponent = 1.9;
  EXPECT_EQ(hydra::headLossNear(n.m, k, 1.5), r * std::pow(1.5, 1.9));
  hydra::pipeCoefficients(n.m, k);
  EXPECT_EQ(P(n, k), 1.5 / (1.9 * (r * std::pow(1.5, 1.9))));
  hydra::keepFrictionPowers(n.m);  // a solution under the new exponent
  EXPECT_EQ(hydra::headLossNear(n.m, k, 1.5), r * std::pow(1.5, 1.9));
  n.m.options.frictionExponent = -0.5;
  hydra::keepFrictionPowers(n.m);
  EXPECT_EQ(hydra::headLossNear(n.m, k, 0.0), std::numeric_limits<double>::infinity());
  EXPECT_EQ(hydra::headLossNear(n.m, k, 0.0), std::numeric_limits<double>::infinity());
}

TEST(HeadlossCoefficients, EdgeCases) {
  network n(0);
  n.junction(0.0);
  const int r = n.reservoir(50.0);
  const int pipe = n.pipe(r, 1, 100.0, 1.0, 100.0);
  const int pump = n.pump(r, 1, 100.0, 0.5, 2.0, 1.0);
  const int pbv = n.valve(hydra::PBV, r, 1, 1.0, 10.0, 2.0);
  const int tcv = n.valve(hydra::TCV, r, 1, 1.0, 5.0, 0.7);
  const int open = n.valve(hydra::PRV, r, 1, 1.0, hydra::missingValue);
  n.open();
  auto& flows = n.m.linkFlows;
  auto& statuses = n.m.linkStatuses;
  auto& settings = n.m.linkSettings;

  // A pipe at zero flow: 1/RQtol and no correction.
  flows[static_cast<std::size_t>(pipe)] = 0.0;
  hydra::pipeCoefficients(n.m, pipe);
  EXPECT_EQ(P(n, pipe), 1e7);
  EXPECT_EQ(Y(n, pipe), 0.0);
  // Closed links conduct with 1e-8 and keep their flow as the correction.
  statuses[static_cast<std::size_t>(pipe)] = hydra::CLOSED;
  flows[static_cast<std::size_t>(pipe)] = 0.25;
  hydra::pipeCoefficients(n.m, pipe);
  EXPECT_EQ(P(n, pipe), 1e-8);
  EXPECT_EQ(Y(n, pipe), 0.25);
  // A pump at speed 0, at a negative speed or closed behaves as closed.
  flows[static_cast<std::size_t>(pump)] = 0.5;
  for (double speed : {0.0, -0.5, 1.0}) {
    settings[static_cast<std::size_t>(pump)] = speed;
    statuses[static_cast<std::size_t>(pump)] = speed == 1.0 ? hydra::CLOSED : hydra::OPEN;
    hydra::pumpCoefficients(n.m, pump);
    EXPECT_EQ(P(n, pump), 1e-8) << speed;
    EXPECT_EQ(Y(n, pump), 0.5) << speed;
  }
  // A PBV whose minor loss at the flow exceeds its setting is an open valve;
  // otherwise it holds a head loss of its setting.
  flows[static_cast<std::size_t>(pbv)] = 3.0;  // 2 * 9 = 18 > 10
  hydra::pbvCoefficients(n.m, pbv);
  EXPECT_NEAR(P(n, pbv), 1.0 / (2.0 * 2.0 * 3.0), 1e-15);
  EXPECT_EQ(Y(n, pbv), 1.5);
  flows[static_cast<std::size_t>(pbv)] = 1.0;
  hydra::pbvCoefficients(n.m, pbv);
  EXPECT_EQ(P(n, pbv), 1e8);
  EXPECT_EQ(Y(n, pbv), 1e9);
  // A TCV's setting becomes its minor loss for the trial only.
  flows[static_cast<std::size_t>(tcv)] = 2.0;
  hydra::tcvCoefficients(n.m, tcv);
  EXPECT_NEAR(P(n, tcv), 1.0 / (2.0 * 0.02517 * 5.0 * 2.0), 1e-12);
  EXPECT_EQ(Y(n, tcv), 1.0);
  EXPECT_EQ(n.m.links[static_cast<std::size_t>(tcv)].minorLoss, 0.7);
  // A fixed-open valve without minor loss.
  statuses[static_cast<std::size_t>(open)] = hydra::OPEN;
  flows[static_cast<std::size_t>(open)] = -0.4;
  hydra::linkCoefficients(n.m, open);
  EXPECT_EQ(P(n, open), 1e7);
  EXPECT_EQ(Y(n, open), -0.4);
}

TEST(HeadlossCoefficients, PumpCurvesFollowTheAffinityLaws) {
  network n(0);
  n.junction(0.0);
  const int r = n.reservoir(0.0);
  const int power = n.pump(r, 1, 100.0, 0.5, 2.0, 1.0);  // h = 100 - 0.5 q^2
  const int custom = n.pump(r, 1, 0.0, 0.0, 1.0, 1.0);
  hydra::curveRecord curve;
  curve.xValues = {0.0, 2.0, 4.0, 6.0};
  curve.yValues = {100.0, 90.0, 70.0, 40.0};
  n.m.curves.push_back(curve);
  n.m.pumps[2].curveType = 2;
  n.m.pumps[2].headCurve = 1;
  n.open();
  // Head gain at speed s: s^2 h1(q / s); the pump's head loss is its negative.
  auto powerLoss = [](double s) { return [s](double q) { return -s * s * (100.0 - 0.5 * (q / s) * (q / s)); }; };
  for (double s : {1.0, 0.8}) {
    for (double q : {2.0, 5.0}) {
      n.m.linkSettings[static_cast<std::size_t>(power)] = s;
      n.m.linkFlows[static_cast<std::size_t>(power)] = q;
      hydra::pumpCoefficients(n.m, power);
      expectNewton(n, power, powerLoss(s), q);
    }
  }
  // A curve given point by point is linearised on the segment bracketing
  // q / s, and the pump keeps that segment's coefficients.
  struct row {
    double speed, flow, intercept, slope;
  };
  for (const row& c : {row{0.5, 1.5, 110.0, -10.0}, row{1.0, 0.5, 100.0, -5.0}, row{1.0, 10.0, 130.0, -15.0},
                       row{2.0, 9.0, 130.0, -15.0}}) {
    n.m.linkSettings[static_cast<std::size_t>(custom)] = c.speed;
    n.m.linkFlows[static_cast<std::size_t>(custom)] = c.flow;
    hydra::pumpCoefficients(n.m, custom);
    const double s = c.speed;
    expectNewton(n, custom, [&](double q) { return -s * s * (c.intercept + c.slope * q / s); }, c.flow);
    EXPECT_EQ(n.m.pumps[2].shutoffHead, -c.intercept);
    EXPECT_EQ(n.m.pumps[2].curveCoefficient, -c.slope);
    EXPECT_EQ(n.m.pumps[2].curveExponent, 1.0);
  }
}

TEST(HeadlossCoefficients, CurveSegmentsConvertUnitsAndGpvsUseThem) {
  network n(0);
  n.junction(0.0);
  hydra::curveRecord curve;
  curve.xValues = {0.0, 10.0};
  curve.yValues = {100.0, 50.0};
  n.m.curves.push_back(curve);
  n.m.unitFactors[hydra::FLOW] = 2.0;
  n.m.unitFactors[hydra::HEAD] = 0.5;
  double h0 = 0.0;
  double r = 0.0;
  hydra::curveSegment(n.m, 1, 3.0, h0, r);
  // User: head 100 - 5 x; internal flow 3 is user flow 6, head 70 user = 140.
  EXPECT_DOUBLE_EQ(h0 + r * 3.0, 140.0);
  EXPECT_DOUBLE_EQ(r, -20.0);
  hydra::curveSegment(n.m, 7, 3.0, h0, r);  // no such curve: nothing, no crash
  EXPECT_EQ(h0, 0.0);
  EXPECT_EQ(r, 0.0);

  network g(0);
  g.junction(0.0);
  hydra::curveRecord loss;
  loss.xValues = {0.0, 10.0};
  loss.yValues = {0.0, 5.0};
  g.m.curves.push_back(loss);
  const int k = g.valve(hydra::GPV, g.reservoir(10.0), 1, 1.0, 1.0);
  g.open();
  for (double q : {4.0, -4.0}) {
    g.m.linkFlows[static_cast<std::size_t>(k)] = q;
    hydra::gpvCoefficients(g.m, k);
    EXPECT_DOUBLE_EQ(P(g, k), 2.0);
    EXPECT_DOUBLE_EQ(Y(g, k), q);  // P (0 + 0.5 |q|) sign q
  }
  g.m.linkSettings[static_cast<std::size_t>(k)] = hydra::missingValue;  // names no curve
  hydra::gpvCoefficients(g.m, k);
  EXPECT_EQ(P(g, k), 1e7);
}

}  // namespace

#include "engine/headloss.h"

#include <cmath>

#include "engine/model.h"

namespace hydra {

namespace {
constexpr double pi = 3.141592654;
}

void computeResistance(model& m, int link) {
  linkRecord& l = m.links[static_cast<std::size_t>(link)];
  l.resistance = 1e-6;
  if (l.type == CV || l.type == PIPE) {
    const double e = l.roughness;
    const double d = l.diameter;
    const double length = l.length;
    switch (m.options.headlossFormula) {
      case 0:  // Hazen-Williams
        l.resistance = 4.72562329 * length / std::pow(e, m.options.frictionExponent) /
                       std::pow(d, 4.87037037);
        break;
      case 1: {  // Darcy-Weisbach: the friction factor is applied in each trial
        const double area = pi * d * d / 4.0;
        l.resistance = length / 2.0 / 32.2 / d / (area * area);
        break;
      }
      case 2: {  // Chezy-Manning
        const double a = 4.0 * e / (4.68097305446 * d * d);
        l.resistance = a * a * std::pow(d / 4.0, -1.333) * length;
        break;
      }
      default:
        break;
    }
  } else if (l.type == PUMP) {
    l.resistance = 1e8;
  }
}

// ---- completed by the head-loss component ----
void linkCoefficients(model&, int) {}
void valveMatrixTerms(model&, int, int, int) {}
double darcyWeisbachFactor(const model&, int) { return 1.0; }
void curveSegment(const model&, int, double, double& h0, double& r) {
  h0 = 0.0;
  r = 0.0;
}

}  // namespace hydra

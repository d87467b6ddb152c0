#pragma once
// Records of the network data model. Every element table is indexed from 1;
// entry 0 exists and holds no element (pattern 0 is the empty-ID pattern with
// the single factor 1.0). Nodes are numbered junctions first, then tanks and
// reservoirs; the tank record of node i is tanks[i - junctionCount].
//
// Internal units: feet, cubic feet per second, cubic feet, whole seconds.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hydra {

// A real field or setting that was not given.
inline constexpr double missingValue = -1e10;

inline constexpr int maxIdLength = 31;
inline constexpr int maxVertices = 50;

// Link types.
enum linkType : std::uint8_t { CV = 0, PIPE = 1, PUMP = 2, PRV = 3, PSV = 4, PBV = 5, FCV = 6, TCV = 7, GPV = 8 };

// Link status codes, shared by the solver, the warnings, the report and the
// value codes. A link is "closed or below" when its code is 2 or less.
enum linkStatus : std::uint8_t {
  XHEAD = 0,   // closed because cannot deliver head
  TEMPCLOSED = 1,
  CLOSED = 2,
  OPEN = 3,
  ACTIVE = 4,
  XFLOW = 5,   // open but exceeds maximum flow
  XFCV = 6,    // open but cannot deliver flow
  XPRESSURE = 7,
  FILLING = 8,
  EMPTYING = 9,
};

struct demandRecord {
  double baseDemand = 0.0;  // cfs
  int pattern = 0;          // 0 = the default pattern, filled in at adjustment
};

struct sourceRecord {
  double sourceQuality = 0.0;  // strength as given
  int pattern = 0;
  double sourceMass = 0.0;     // mass per second, computed by the quality run
  std::uint8_t sourceType = 0; // 0 concentration, 1 mass, 2 setpoint, 3 flow-paced
};

struct nodeRecord {
  std::string id;
  double elevation = 0.0;  // ft; a reservoir's fixed head
  // Demand categories in list order: the newest record first. The primary
  // demand (the first one read) is therefore demands.back().
  std::vector<demandRecord> demands;
  std::optional<sourceRecord> source;
  double initialQuality = 0.0;
  double emitterCoefficient = 0.0;  // Ke of h = Ke q^n; 0 = no emitter
  std::uint8_t reported = 0;
  double x = 0.0, y = 0.0;
  double emitterHeadlossExponent = 0.0;  // n, reciprocal of the emitter exponent
  double pMinimum = 0.0;                 // ft
  double pCritical = 0.0;                // ft
  double requiredDemand = 0.0;           // cfs, current step
  double pddCoefficient = 0.0;           // user units; the solver asks only whether it is 0
  double leakage = 0.0;                  // cfs
  double pddDemand = 0.0;                // cfs
  double pipeLeakage = 0.0;              // cfs
  int outflowModel = 0;  // 0 None, 1 PDD, 2 Normal, 3 Normal+Exp, 4 PDD+Normal, 5 PDD+Normal+Exp
  int outflowTank = 0;
  int linkTally = 0;
};

// Whether a junction's outflow model has a pressure-driven demand term (PDD,
// PDD+Normal, PDD+Normal+Exp).
[[nodiscard]] inline bool hasPddTerm(int outflowModel) {
  return outflowModel == 1 || outflowModel == 4 || outflowModel == 5;
}

struct linkRecord {
  std::string id;
  int fromNode = 0, toNode = 0;
  double diameter = 0.0;   // ft; a pump's pumpRecord index
  double length = 0.0;     // ft
  double roughness = 0.0;  // roughness, pump speed, valve setting or GPV curve index
  double minorLoss = 0.0;  // flow-squared basis
  double pipeBulkCoefficient = 0.0;
  double pipeWallCoefficient = 0.0;
  double resistance = 0.0;
  double wallRate = 0.0;   // wall reaction rate coefficient of a quality run
  std::uint8_t type = PIPE;
  std::uint8_t initialStatus = OPEN;
  std::uint8_t reported = 0;
  double leakFlow = 0.0;        // cfs
  double leakExponent = 0.0;
  double leakCoefficient = 0.0;
  std::vector<double> vertexX, vertexY;  // at most maxVertices, input order
  int tag = 0;

  [[nodiscard]] int vertexCount() const { return static_cast<int>(vertexX.size()); }
};

struct tankRecord {
  int node = 0;
  double area = 0.0;  // ft2; 0 for a reservoir
  double minLevel = 0.0, maxLevel = 0.0, initialLevel = 0.0;  // heads, ft
  double minVolume = 0.0, maxVolume = 0.0, initialVolume = 0.0;
  double tankBulkCoefficient = 0.0;
  double volume = 0.0;
  double concentration = 0.0;
  int pattern = 0;
  int volumeCurve = 0;
  std::uint8_t mixModel = 0;  // 0 mixed, 1 two-compartment, 2 FIFO, 3 LIFO
  double mixZoneVolume = 0.0;
};

struct pumpRecord {
  int link = 0;
  int curveType = 0;  // 0 constant power, 1 power function, 2 custom, 3 no curve yet
  double initialFlow = 0.0, maxFlow = 0.0, maxHead = 0.0;
  double shutoffHead = 0.0, curveCoefficient = 0.0, curveExponent = 0.0;
  int headCurve = 0, efficiencyCurve = 0, speedPattern = 0, pricePattern = 0;
  double pumpEnergyPrice = 0.0;
  // hours on line, efficiency-hours, kW/cfs-hours, kWh, peak kW, cost
  std::array<double, 6> energyStats{};
};

struct valveRecord {
  int link = 0;
};

struct patternRecord {
  std::string id;
  std::vector<double> factors;
  [[nodiscard]] int factorCount() const { return static_cast<int>(factors.size()); }
};

struct curveRecord {
  std::string id;
  int curveType = -1;
  std::vector<double> xValues, yValues;
  [[nodiscard]] int pointCount() const { return static_cast<int>(xValues.size()); }
};

struct controlRecord {
  int link = 0;  // 0 = disabled
  int node = 0;  // 0 for time controls
  std::int32_t time = 0;
  double grade = 0.0;
  double setting = missingValue;
  std::uint8_t status = 0;       // 2 closed, 3 open, 4 active
  std::uint8_t controlType = 0;  // 0 low level, 1 high level, 2 timer, 3 time of day
};

// One per reported quantity, in this order: elevation, demand, head,
// pressure, quality, length, diameter, flow, velocity, headloss, link quality,
// status, setting, reaction rate, friction factor, power, time, volume, clock
// time, fill time, drain time.
enum reportField : int {
  ELEV = 0, DEMAND, HEAD, PRESSURE, QUALITY, LENGTH, DIAM, FLOW, VELOCITY, HEADLOSS,
  LINKQUAL, STATUS, SETTING, REACTRATE, FRICTION, POWER, TIME, VOLUME, CLOCKTIME,
  FILLTIME, DRAINTIME, reportFieldCount
};

struct reportFieldRecord {
  std::string name;
  std::string units;
  std::uint8_t enabled = 0;
  int precision = 0;
  double lowerLimit = 0.0;  // BELOW
  double upperLimit = 0.0;  // ABOVE
};

}  // namespace hydra

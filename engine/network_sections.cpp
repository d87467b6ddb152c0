#include "engine/model.h"
#include "engine/sections.h"

namespace hydra {

// ---- completed by the reader component ----
int readJunction(model&) { return 0; }
int readTank(model&) { return 0; }
int readPipe(model&) { return 0; }
int readPump(model&) { return 0; }
int readValve(model&) { return 0; }
int readDemand(model&) { return 0; }
int readEmitter(model&) { return 0; }
int readPatternLine(model&) { return 0; }
int readCurvePoint(model&) { return 0; }
int readCoordinates(model&) { return 0; }
int readVertices(model&) { return 0; }
int readPddOption(model&) { return 0; }
int readPddJunction(model&) { return 0; }

}  // namespace hydra

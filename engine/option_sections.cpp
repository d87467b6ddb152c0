#include "engine/model.h"
#include "engine/sections.h"

namespace hydra {

// ---- completed by the option sections component ----
int readOption(model&) { return 0; }
int readTime(model&) { return 0; }
int readEnergy(model&) { return 0; }
int readReaction(model&) { return 0; }
int readQuality(model&) { return 0; }
int readSource(model&) { return 0; }
int readMixing(model&) { return 0; }
int readReportOption(model&) { return 0; }
int readStatus(model&) { return 0; }
int readControl(model&) { return 0; }
int readReportLine(model&, std::string_view) { return 0; }

}  // namespace hydra

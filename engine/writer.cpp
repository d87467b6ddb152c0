#include "engine/writer.h"

#include "engine/model.h"
#include "engine/status.h"

namespace hydra {

// ---- completed by the input file writer component ----
int writeNetworkFile(model&, const std::string&) { return errSaveResults; }

}  // namespace hydra

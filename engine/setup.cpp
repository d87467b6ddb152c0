#include "engine/setup.h"

#include "engine/model.h"

namespace hydra {

// ---- completed by the set-up component ----
void setDefaults(model& m) {
  m.files.hydraulicsFileMode = 2;
}
void setReportDefaults(model& m) {
  m.report.summaryOn = 1;
  m.report.messagesOn = 1;
}
int readNetwork(model& m) {
  setDefaults(m);
  setReportDefaults(m);
  return 0;
}

}  // namespace hydra

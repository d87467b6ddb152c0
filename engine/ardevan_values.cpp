// Node and link values in the user's units (completed by the values component).

#include "engine/ardevan.h"
#include "engine/status.h"

namespace hydra {

int ardevan::getNodeValue(int index, int, double* value) {
  if (value != nullptr) *value = 0.0;
  if (!m_.flags.modelOpen) return errNoModel;
  if (index < 1 || index > m_.counts.nodeCount) return errUndefinedNode;
  return errParameter;
}

int ardevan::setNodeValue(int index, int, double) {
  if (!m_.flags.modelOpen) return errNoModel;
  if (index < 1 || index > m_.counts.nodeCount) return errUndefinedNode;
  return errParameter;
}

int ardevan::getLinkValue(int index, int, double* value) {
  if (value != nullptr) *value = 0.0;
  if (!m_.flags.modelOpen) return errNoModel;
  if (index < 1 || index > m_.counts.linkCount) return errUndefinedLink;
  return errParameter;
}

int ardevan::setLinkValue(int index, int, double) {
  if (!m_.flags.modelOpen) return errNoModel;
  if (index < 1 || index > m_.counts.linkCount) return errUndefinedLink;
  return errParameter;
}

int ardevan::countIsolatedJunctions() { return 0; }

}  // namespace hydra

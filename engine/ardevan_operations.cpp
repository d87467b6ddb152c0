// Further interface operations (completed by the values component).
#include "engine/ardevan.h"
#include "engine/status.h"

namespace hydra {

int ardevan::getControl(int, int* type, int* link, double*, int* node, double*) {
  if (type) *type = 0;
  if (link) *link = 0;
  if (node) *node = 0;
  if (!m_.flags.modelOpen) return errNoModel;
  return errParameter;
}

int ardevan::getCount(int, int* count) {
  if (count) *count = 0;
  if (!m_.flags.modelOpen) return errNoModel;
  return errParameter;
}

int ardevan::getOption(int, double* value) {
  if (value) *value = 0.0;
  if (!m_.flags.modelOpen) return errNoModel;
  return errParameter;
}

int ardevan::getTimeParameter(int, std::int32_t* value) {
  if (value) *value = 0;
  if (!m_.flags.modelOpen) return errNoModel;
  return errParameter;
}

int ardevan::getFlowUnits(int* code) {
  if (code) *code = -1;
  if (!m_.flags.modelOpen) return errNoModel;
  return errParameter;
}

int ardevan::getPatternIndex(const char*, int* index) {
  if (index) *index = 0;
  if (!m_.flags.modelOpen) return errNoModel;
  return errParameter;
}

int ardevan::getPatternId(int, char* id) {
  if (id) *id = '\0';
  if (!m_.flags.modelOpen) return errNoModel;
  return errParameter;
}

int ardevan::getPatternLength(int, int*) {
  if (!m_.flags.modelOpen) return errNoModel;
  return errParameter;
}

int ardevan::getPatternValue(int, int, double* value) {
  if (value) *value = 0.0;
  if (!m_.flags.modelOpen) return errNoModel;
  return errParameter;
}

int ardevan::getQualityType(int* type, int* traceNode) {
  if (traceNode) *traceNode = 0;
  if (type) *type = 0;
  if (!m_.flags.modelOpen) return errNoModel;
  return errParameter;
}

int ardevan::getNodeIndex(const char*, int* index) {
  if (index) *index = 0;
  if (!m_.flags.modelOpen) return errNoModel;
  return errParameter;
}

int ardevan::getNodeId(int, char* id) {
  if (id) *id = '\0';
  if (!m_.flags.modelOpen) return errNoModel;
  return errParameter;
}

int ardevan::getNodeType(int, int* type) {
  if (type) *type = -1;
  if (!m_.flags.modelOpen) return errNoModel;
  return errParameter;
}

int ardevan::getTankValue(int, int, double*) {
  if (!m_.flags.modelOpen) return errNoModel;
  return errParameter;
}

int ardevan::setTankValue(int, int, double) {
  if (!m_.flags.modelOpen) return errNoModel;
  return errParameter;
}

int ardevan::getLinkIndex(const char*, int* index) {
  if (index) *index = 0;
  if (!m_.flags.modelOpen) return errNoModel;
  return errParameter;
}

int ardevan::getLinkId(int, char* id) {
  if (id) *id = '\0';
  if (!m_.flags.modelOpen) return errNoModel;
  return errParameter;
}

int ardevan::getLinkType(int, int* type) {
  if (type) *type = -1;
  if (!m_.flags.modelOpen) return errNoModel;
  return errParameter;
}

int ardevan::getLinkNodes(int, int* fromNode, int* toNode) {
  if (fromNode) *fromNode = 0;
  if (toNode) *toNode = 0;
  if (!m_.flags.modelOpen) return errNoModel;
  return errParameter;
}

int ardevan::setControl(int, int, int, double, int, double) {
  if (!m_.flags.modelOpen) return errNoModel;
  return errParameter;
}

int ardevan::addPattern(const char*) {
  if (!m_.flags.modelOpen) return errNoModel;
  return errParameter;
}

int ardevan::setPattern(int, const double*, int) {
  if (!m_.flags.modelOpen) return errNoModel;
  return errParameter;
}

int ardevan::setPatternValue(int, int, double) {
  if (!m_.flags.modelOpen) return errNoModel;
  return errParameter;
}

int ardevan::setTimeParameter(int, std::int32_t) {
  if (!m_.flags.modelOpen) return errNoModel;
  return errParameter;
}

int ardevan::setOption(int, double) {
  if (!m_.flags.modelOpen) return errNoModel;
  return errParameter;
}

int ardevan::setStatusReport(int) { return errParameter; }

int ardevan::setQualityType(int, const char*, const char*, const char*) {
  if (!m_.flags.modelOpen) return errNoModel;
  return errParameter;
}

int ardevan::getNodeModelType(int, int* type) {
  if (type) *type = -1;
  if (!m_.flags.modelOpen) return errNoModel;
  return errParameter;
}

int ardevan::getGpvCurve(int, int*) {
  if (!m_.flags.modelOpen) return errNoModel;
  return errParameter;
}

int ardevan::setGpvCurve(int, int) {
  if (!m_.flags.modelOpen) return errNoModel;
  return errParameter;
}

int ardevan::getCurveLength(int, int*) {
  if (!m_.flags.modelOpen) return errNoModel;
  return errParameter;
}

int ardevan::getCurvePoint(int, int, double*, double*) {
  if (!m_.flags.modelOpen) return errNoModel;
  return errParameter;
}

int ardevan::getCurveId(int, char* id) {
  if (id) *id = '\0';
  if (!m_.flags.modelOpen) return errNoModel;
  return errParameter;
}

}  // namespace hydra

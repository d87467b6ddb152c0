#include "engine/reader.h"

#include "engine/model.h"

namespace hydra {

// ---- completed by the reader component ----
int readSizes(model&) { return 0; }
int readData(model&) { return 0; }
std::vector<std::string> tokenizeLine(std::string_view) { return {}; }
bool matchKeyword(std::string_view, std::string_view) { return false; }
int findKeyword(std::string_view, const std::string_view*, int) { return -1; }
bool equalKeyword(std::string_view, std::string_view) { return false; }
bool parseNumber(std::string_view, double&) { return false; }
double parseHours(std::string_view, std::string_view) { return -1.0; }
int findPatternEntry(const model&, std::string_view) { return -1; }
int findCurveEntry(const model&, std::string_view) { return -1; }
bool addNodeId(model&, int, std::string_view) { return false; }
bool addLinkId(model&, int, std::string_view) { return false; }

}  // namespace hydra

#pragma once
// Input file writer: saves the open network in the input format.

#include <string>

namespace hydra {

struct model;

[[nodiscard]] int writeNetworkFile(model& m, const std::string& fileName);

}  // namespace hydra

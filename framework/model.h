#pragma once
// An abstract streamable with no state of its own; its stream form is the
// streamable header alone. No concrete model exists in this program.

#include "framework/streamable.h"

namespace telvo {

class model : public streamable {
 public:
  model() = default;
  explicit model(const std::string& modelName) : streamable(modelName) {}
  ~model() override;
};

}  // namespace telvo

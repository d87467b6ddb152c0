#pragma once
// A framework object with a name and a class-name text. The name is copied by
// copyTo but never streamed.

#include <string>

#include "framework/base.h"

namespace telvo {

class persistent : public base {
 public:
  persistent() = default;
  explicit persistent(const std::string& objectName) : name(objectName) {}

  // Slots after base's: className.
  void copyTo(base* target) const override;  // the target must be a persistent
  ~persistent() override = default;
  [[nodiscard]] virtual const std::string& className() const = 0;

  std::string name;

 protected:
  persistent(const persistent&) = default;
};

}  // namespace telvo

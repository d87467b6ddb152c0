#pragma once
// The owning set of a solution's objectives. Untyped stream form: header,
// count, then each objective's own form. create and copyTo are the plain list's.

#include "framework/objective.h"
#include "framework/streamable_vector.h"

namespace telvo {

class objectiveSet : public streamableVector<objective*, 1> {
 public:
  objectiveSet() = default;

  ~objectiveSet() override = default;
  [[nodiscard]] const std::string& className() const override;  // "objective set"
  void write(buffer& b) const override;
  void read(buffer& b) override;
  [[nodiscard]] std::int32_t typeCode() const override;  // 1003
};

}  // namespace telvo

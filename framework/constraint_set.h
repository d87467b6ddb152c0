#pragma once
// The owning set of a solution's constraints. Typed stream form: header,
// count, then for each constraint the code 1009 and its own form. A
// negative count, one the stream cannot hold, or another code is a stream
// error. create and copyTo are the plain list's.

#include "framework/constraint.h"
#include "framework/streamable_vector.h"

namespace telvo {

class constraintSet : public streamableVector<constraint*, 1> {
 public:
  constraintSet() = default;

  ~constraintSet() override = default;
  [[nodiscard]] const std::string& className() const override;  // "constraint set"
  void write(buffer& b) const override;
  void read(buffer& b) override;
  [[nodiscard]] std::int32_t typeCode() const override;  // 1006
};

}  // namespace telvo

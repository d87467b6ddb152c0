#pragma once
// The owning set of a solution's decision variables. Its stream form is
// typed: header, count, then for each variable its class code and its own
// form; read creates each variable from its code (1010, 1013, 1015, 2001)
// and an unknown code is a stream error. create and copyTo are the plain
// list's.

#include "framework/decision_variable.h"
#include "framework/streamable_vector.h"

namespace telvo {

using typeDecisionVariableSet = streamableVector<decisionVariable*, 1>;

class decisionVariableSet : public typeDecisionVariableSet {
 public:
  decisionVariableSet() = default;

  ~decisionVariableSet() override = default;
  [[nodiscard]] const std::string& className() const override;  // "decision variable set"
  void write(buffer& b) const override;
  void read(buffer& b) override;
  [[nodiscard]] std::int32_t typeCode() const override;  // 1001
};

}  // namespace telvo

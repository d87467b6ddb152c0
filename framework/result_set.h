#pragma once
// The owning set of a solution's results. Untyped stream form: header,
// count, then each result's own form. create and copyTo are the plain list's.

#include "framework/result.h"
#include "framework/streamable_vector.h"

namespace telvo {

class resultSet : public streamableVector<result*, 1> {
 public:
  resultSet() = default;

  ~resultSet() override = default;
  [[nodiscard]] const std::string& className() const override;  // "Result set"
  void write(buffer& b) const override;
  void read(buffer& b) override;
  [[nodiscard]] std::int32_t typeCode() const override;  // 1004
};

}  // namespace telvo

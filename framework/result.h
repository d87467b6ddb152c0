#pragma once
// One further named figure of an evaluation.

#include <string>

#include "framework/streamable.h"

namespace telvo {

class result : public streamable {
 public:
  result();  // named "result"
  explicit result(const std::string& resultName);

  // Slots after streamable's: setValue.
  [[nodiscard]] std::unique_ptr<base> create() const override;
  void copyTo(base* target) const override;
  ~result() override = default;
  [[nodiscard]] const std::string& className() const override;
  void write(buffer& b) const override;  // header, value: 12 bytes
  void read(buffer& b) override;
  [[nodiscard]] std::int32_t typeCode() const override;
  virtual void setValue(double x);

  double value = 0.0;
};

}  // namespace telvo

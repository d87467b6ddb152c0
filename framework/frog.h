#pragma once
// An abstract streamable that a solution may own. It owns an optional
// polymorphic part (neither copied nor streamed) and carries a list of reals
// (copied and streamed after the header) and an integer (copied only).

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/streamable.h"

namespace telvo {

class frog : public streamable {
 public:
  frog() = default;
  explicit frog(const std::string& frogName) : streamable(frogName) {}

  // Slots: create (the root's), copyTo, destructor, className, write, read,
  // typeCode, then the three frog operations.
  void copyTo(base* target) const override;
  ~frog() override;
  void write(buffer& b) const override;  // header, frogValues
  void read(buffer& b) override;
  virtual void frogOperationA() = 0;
  virtual void frogOperationB() = 0;
  virtual void frogOperationC() = 0;

  std::int32_t frogInt = 0;
  std::unique_ptr<base> frogPart;
  std::vector<double> frogValues;
};

}  // namespace telvo

#pragma once
// Base of the steps of search algorithms: a named persistent (not streamable)
// with a few counters and texts. No concrete action exists in this program;
// subclasses supply perform.

#include <cstdint>
#include <string>

#include "framework/persistent.h"

namespace telvo {

class action : public persistent {
 public:
  action() = default;
  explicit action(const std::string& actionName) : persistent(actionName) {}

  // Slots: create (the root's), copyTo, destructor, className, then the rest in order.
  // Copies the name, then actionIntB, actionIntC, actionWordD and actionFlag;
  // the target must be an action (std::bad_cast otherwise, after the name).
  void copyTo(base* target) const override;
  ~action() override = default;
  [[nodiscard]] const std::string& className() const override;  // "generic action"
  virtual void emptyOperationA();
  virtual void perform() = 0;
  virtual void emptyOperationB();
  virtual void setActionIntA(std::int32_t v);
  [[nodiscard]] virtual const std::string& textA() const;  // "unknown"
  [[nodiscard]] virtual const std::string& textB() const;  // "unknown"
  [[nodiscard]] virtual const std::string& textC() const;  // "generic action"
  [[nodiscard]] virtual const std::string& versionText() const;  // "5.0.0.1a"
  [[nodiscard]] virtual const std::string& textD() const;  // "generic action"
  virtual void setActionIntB(std::int32_t v);
  virtual void clearActionIntC();
  [[nodiscard]] virtual std::int32_t getActionIntC() const;
  [[nodiscard]] virtual std::uint32_t getActionWordD() const;
  [[nodiscard]] virtual std::int32_t getActionIntC2() const;
  [[nodiscard]] virtual std::uint32_t getActionWordD2() const;
  [[nodiscard]] virtual std::uint32_t getActionWordD3() const;
  [[nodiscard]] virtual bool alwaysTrue() const;
  [[nodiscard]] virtual std::int32_t alwaysOneA() const;
  [[nodiscard]] virtual std::int32_t alwaysOneB() const;

  std::uint8_t actionFlag = 0;
  std::int32_t actionIntA = 0;
  std::int32_t actionIntB = 0;
  std::int32_t actionIntC = 0;
  std::uint32_t actionWordD = 0;
};

}  // namespace telvo

#pragma once
// A persistent object with a stream form. Its own part of the stream, the
// header of every streamable, is the int32 attribute alone; neither the name
// nor the class code belongs to an object's stream form.

#include <cstdint>
#include <string>

#include "framework/buffer.h"
#include "framework/persistent.h"

namespace telvo {

class streamable : public persistent {
 public:
  streamable() = default;
  explicit streamable(const std::string& objectName) : persistent(objectName) {}
  // Default construction, then assignFrom(&source): the new object receives
  // what the source's own copyTo writes into a plain streamable.
  streamable(const streamable& source);
  streamable& operator=(const streamable&) = delete;

  // Slots after persistent's: write, read, typeCode.
  void copyTo(base* target) const override;
  ~streamable() override = default;
  virtual void write(buffer& b) const;
  virtual void read(buffer& b);
  [[nodiscard]] virtual std::int32_t typeCode() const = 0;

  std::int32_t attribute = 0;
};

}  // namespace telvo

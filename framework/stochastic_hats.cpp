/*
 * Implements the by-value hat list. copyTo rebuilds the target's list hat by hat; write emits
 * count, auxInt and then count hats. read checks the streamed count against the bytes left before
 * resizing, so a bad count fails before any allocation.
 */
#include "framework/stochastic_hats.h"

#include "framework/names.h"

namespace telvo {

std::unique_ptr<base> stochasticHats::create() const { return std::make_unique<stochasticHats>(); }

void stochasticHats::copyTo(base* target) const {
  streamable::copyTo(target);
  auto* to = dynamic_cast<stochasticHats*>(target);
  // A target that is not a hat list, or self-copy, receives only the streamable part.
  if (to == nullptr || to == this) return;
  to->count = count;
  to->auxInt = auxInt;
  to->hats.clear();
  to->hats.reserve(hats.size());
  // Each hat is copy-constructed into the target, so the target owns independent copies.
  for (const stochasticHat& hat : hats) to->hats.push_back(hat);
}

const std::string& stochasticHats::className() const { return names::stochasticHats(); }

std::int32_t stochasticHats::typeCode() const { return codes::stochasticHats; }

void stochasticHats::write(buffer& b) const {
  streamable::write(b);
  writeValue(b, count);
  writeValue(b, auxInt);
  // at() throws std::out_of_range rather than reading past the list if count ever exceeds it.
  for (std::int32_t i = 0; i < count; ++i) hats.at(static_cast<std::size_t>(i)).write(b);
}

void stochasticHats::read(buffer& b) {
  streamable::read(b);
  // Each hat takes at least 12 bytes; count is read before auxInt.
  std::int32_t streamedCount = 0;
  readValue(b, streamedCount);
  readValue(b, auxInt);
  if (streamedCount < 0) throw streamError("negative count of hats in stream");
  // Example: with 100 bytes left, at most 100 / 12 = 8 hats can fit, so a streamed count of 9 is
  // rejected.
  if (static_cast<std::size_t>(streamedCount) > remaining(b) / 12)
    throw streamError("count of hats exceeds the stream");
  // resize keeps existing hats up to the new size and default-builds the rest; every hat is then
  // overwritten by its read.
  hats.resize(static_cast<std::size_t>(streamedCount));
  // count changes only after both checks pass, so a rejected count leaves the list and count as
  // they were.
  count = streamedCount;
  for (stochasticHat& hat : hats) hat.read(b);
}

}  // namespace telvo

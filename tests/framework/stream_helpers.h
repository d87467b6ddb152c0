#pragma once
// Small helpers for the framework tests: write an object into fresh memory
// and read it back, checking that reading consumes exactly what was written.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "framework/buffer.h"
#include "framework/streamable.h"

namespace telvotest {

template <class T>
std::vector<std::uint8_t> toBytes(const T& object) {
  std::vector<std::uint8_t> memory(1 << 16);
  telvo::buffer out{memory};
  object.write(out);
  memory.resize(static_cast<std::size_t>(out.cursor));
  return memory;
}

// Reads the whole of bytes into object; fails the test when bytes are left over.
template <class T>
void fromBytes(std::vector<std::uint8_t> bytes, T& object) {
  telvo::buffer in{bytes};
  object.read(in);
  EXPECT_EQ(static_cast<std::size_t>(in.cursor), bytes.size()) << "bytes left after read";
}

}  // namespace telvotest

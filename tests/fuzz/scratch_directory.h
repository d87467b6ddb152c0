#pragma once
// Where a fuzz input runs: a directory of the process's own in the temporary
// directory, made once, entered as the working directory for one input and
// left empty again afterwards (the directory itself goes with the process).
// Whatever an input makes the program write by a relative name (the network
// file, the report, output/, a hydraulics file or a second report the network
// names) stays inside it; confinedText keeps the network from naming a path
// anywhere else.

#include <cstddef>
#include <cstdint>
#include <string>

namespace hydra::fuzz {

// The input's bytes as the network text, with every '/' read as '_': a name
// the network gives a file of its own can then only be one inside the
// working directory. '/' has no other meaning in a network file.
[[nodiscard]] std::string confinedText(const std::uint8_t* data, std::size_t size);

// Writes text to a file of the working directory; false when it cannot.
[[nodiscard]] bool writeFile(const char* name, const std::string& text);

// Enters the scratch directory for its lifetime; on leaving, returns to the
// working directory it found and empties the scratch directory.
class scratchVisit {
 public:
  scratchVisit();
  ~scratchVisit();
  scratchVisit(const scratchVisit&) = delete;
  scratchVisit& operator=(const scratchVisit&) = delete;

  // False when the scratch directory could not be made or entered: the
  // input is then not run.
  [[nodiscard]] bool entered() const { return entered_; }

 private:
  int previous_ = -1;  // descriptor of the working directory found
  bool entered_ = false;
};

}  // namespace hydra::fuzz

#pragma once
// One fuzz case of the study road: a design and a network run as one program
// run would run them, in process, through the driver (arguments, network,
// MODENA study: design, 24 hours of hydraulics and 7 days of water age,
// results line under its lock, report), on the bounded engine, in the
// scratch directory with an output/ of its own.
//
// Input form: the first line is the design, the words that follow "PIPES" on
// the command line (pipe identifier and choice, pairs separated by blanks or
// tabs; an empty line keeps every pipe); everything after its line feed is
// the network file. The design goes through the program's own argument check,
// so a design the command line would refuse is refused here too.
//
// Besides crashes and sanitizer reports, a run is wrong when it ends with a
// code the driver does not give, leaves the model open, or leaves a results
// file that is not what its code says: exactly one whole line of 2034 fields
// after a completed evaluation, no line after a refused one, whole lines only
// in any case.

#include <cstddef>
#include <cstdint>
#include <string>

namespace hydra::fuzz {

// Inputs longer than this are ignored.
inline constexpr std::size_t maxStudyInputBytes = std::size_t{1} << 18;

struct studyOutcome {
  bool ran = false;          // false: too long, refused arguments, or no scratch space
  int exitCode = 0;          // the driver's
  bool budgetSpent = false;  // the bounded engine refused a hydraulic step
  std::string resultsText;   // the results file as the run left it
  std::string fault;         // empty unless the run went wrong as described above
};

studyOutcome runStudyInput(const std::uint8_t* data, std::size_t size);

}  // namespace hydra::fuzz

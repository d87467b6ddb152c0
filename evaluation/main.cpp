// mirovandel: evaluates one candidate design of the network per run.
//   mirovandel <user> <model> <model2> <stem> <timesteps> <job> <mode> [PIPES id choice ...]
// Opens stem.inp, builds the design study when the model is "MODENA" (any
// letter case), applies the pipe choices, evaluates the design, appends the
// results line to output/<user>.out (report beside it, ".$$$" added), closes
// the model and prints the time taken. The exit codes are the driver's
// (evaluation/driver.h).

#include <csignal>
#include <exception>
#include <iostream>
#include <new>

#include "engine/ardevan.h"
#include "evaluation/arguments.h"
#include "evaluation/driver.h"

namespace {

// The one engine of the process; it lives from before main until after it.
hydra::ardevan engine;

}  // namespace

int main(int argc, char* argv[]) {
  // A write beyond the file size limit then fails like one on a full disk,
  // and is reported as such, instead of ending the process without a word.
  (void)std::signal(SIGXFSZ, SIG_IGN);
  try {
    const mirovandel::argumentCheck check = mirovandel::readArguments(argc, argv);
    if (check.status == mirovandel::argumentStatus::usage) {
      mirovandel::printUsage(std::cout);
      return mirovandel::exitUsage;
    }
    if (check.status == mirovandel::argumentStatus::refused) {
      std::cout << check.message << std::endl;
      return mirovandel::exitUsage;
    }
    return mirovandel::runDriver(engine, check.arguments);
  } catch (const std::bad_alloc&) {
    // Reading the arguments (the driver ends its own run this way).
    return mirovandel::outOfMemory(engine);
  } catch (const std::exception& error) {
    // Nothing should reach here; if something does, end with a message and
    // a closed model rather than an abort.
    std::cout << "Error: the evaluation could not be completed (" << error.what() << ")."
              << std::endl;
    (void)engine.closeModel();
    return mirovandel::exitOpenFailed;
  }
}

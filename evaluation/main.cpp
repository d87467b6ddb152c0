// mirovandel: evaluates one candidate design of the network per run.
//   mirovandel <user> <model> <model2> <stem> <timesteps> <job> <mode> [PIPES id choice ...]
// Opens stem.inp, builds the design study when the model is "MODENA" (any
// letter case), applies the pipe choices, evaluates the design, appends the
// results line to output/<user>.out (report beside it, ".$$$" added), closes
// the model and prints the time taken.
// Exit codes: 0 done (also for another model name, which runs no study),
// -1 bad arguments, -2 results file or report not writable, -3 unknown pipe,
// -4 network could not be opened, the results line could not carry its IDs,
// or the evaluation could not run (a file error of the engine: a fault of
// the machine, never passed off as a failed design).

#include <csignal>
#include <cstdio>
#include <ctime>
#include <exception>
#include <iostream>
#include <memory>
#include <string>

#include "engine/ardevan.h"
#include "engine/status.h"
#include "evaluation/arguments.h"
#include "evaluation/results_line.h"
#include "evaluation/solution_modena.h"

namespace {

const std::string studyModelName = "MODENA";

// The one engine of the process; it lives from before main until after it.
hydra::ardevan engine;

constexpr int exitUsage = -1;
constexpr int exitResultsFile = -2;
constexpr int exitUnknownPipe = -3;
constexpr int exitOpenFailed = -4;

void printResultsFileError(const std::string& fileName) {
  std::cout << "Error: unable to create results output file (" << fileName << ")." << std::endl;
}

void printReportFileError(const std::string& fileName, bool opened) {
  std::cout << "Error: unable to " << (opened ? "write" : "create") << " report file (" << fileName
            << ")." << std::endl;
}

// The engine's text for a code that ended openModel, with what the user needs
// to act on it: the path tried for an input file that cannot be opened, the
// report file that holds the reasons of input errors, and (from the engine)
// the file named twice or the hydraulics file that cannot be opened.
std::string openErrorText(int code, const std::string& networkFileName,
                          const std::string& reportFileName) {
  if (code == hydra::errOpenInput) return hydra::statusText(code, networkFileName);
  if (code >= hydra::errInputFile && code < hydra::errSameFileNames)
    return hydra::statusText(code, "the reasons are in " + reportFileName);
  return engine.errorText(code);
}

// Flushes what the engine has written to its report so far; false when the
// report file cannot take it (a full disk, for instance).
bool reportWritable() {
  std::FILE* report = engine.state().files.reportFile;
  return report == nullptr || (std::fflush(report) == 0 && std::ferror(report) == 0);
}

int run(const mirovandel::runArguments& a) {
  const std::time_t start = std::time(nullptr);
  const std::string timestamp = mirovandel::timestampText(start);
  const std::string resultsFileName = "output/" + a.userName + ".out";
  const std::string reportFileName = resultsFileName + ".$$$";
  const std::string networkFileName = a.fileStem + ".inp";

  // The network may not name the results file as a file of its own (its
  // hydraulics file would be written over it).
  engine.setProtectedFiles({resultsFileName});
  const int openCode = engine.openModel(networkFileName.c_str(), reportFileName.c_str(), "");
  if (openCode == hydra::errOpenReport || (openCode <= 100 && !reportWritable())) {
    // The report sits beside the results file: its directory is missing or
    // not writable, or the disk is full.
    (void)engine.closeModel();
    printReportFileError(reportFileName, openCode != hydra::errOpenReport);
    return exitResultsFile;
  }
  if (openCode > 100) {
    std::cout << openErrorText(openCode, networkFileName, reportFileName) << std::endl;
    (void)engine.closeModel();
    return exitOpenFailed;
  }

  if (mirovandel::upperCased(a.modelName) == studyModelName) {
    if (const std::string refusal = mirovandel::identifierRefusal(engine); !refusal.empty()) {
      std::cout << refusal << std::endl;
      (void)engine.closeModel();
      return exitOpenFailed;
    }
    auto study = std::make_unique<telvo::solutionModena>(&engine);
    study->initialise();
    for (const auto& [pipeId, choiceText] : a.pipeChoices) {
      int linkIndex = 0;
      (void)engine.getLinkIndex(pipeId.c_str(), &linkIndex);
      if (linkIndex < 1 || static_cast<std::size_t>(linkIndex) > study->decisionVariables.size()) {
        std::cout << "Error: unknown pipe identifier (" << pipeId << ")." << std::endl;
        study.reset();
        (void)engine.closeModel();
        return exitUnknownPipe;
      }
      study->decisionVariables.at(static_cast<std::size_t>(linkIndex - 1))
          ->setIndex(mirovandel::choiceToIndex(mirovandel::readChoice(choiceText)));
    }

    // Opened before the evaluation: a file that cannot be written costs no
    // evaluation time.
    mirovandel::resultsFile results;
    if (!results.open(resultsFileName)) {
      printResultsFileError(resultsFileName);
      study.reset();
      (void)engine.closeModel();
      return exitResultsFile;
    }
    study->evaluate();
    // A file the engine could not write or read (its hydraulics file, a
    // scratch file) says nothing about the design: no line for it.
    if (std::string fault; engine.firstFileError(fault) != 0) {
      std::cout << fault << std::endl;
      study.reset();
      (void)engine.closeModel();
      return exitOpenFailed;
    }

    const mirovandel::runNames names{timestamp, a.modelName, a.secondModelName, a.jobId,
                                     mirovandel::upperCased(a.mode)};
    const std::string line = mirovandel::resultsLine(names, *study, engine);
    const bool appended = results.append(line);
    if (!results.close() || !appended) {
      printResultsFileError(resultsFileName);
      study.reset();
      (void)engine.closeModel();
      return exitResultsFile;
    }
    study.reset();
  }

  // The engine adds its closing line when the model is closed; what it wrote
  // before must have reached the file.
  const bool reportWritten = reportWritable();
  (void)engine.closeModel();
  if (!reportWritten) {
    printReportFileError(reportFileName, true);
    return exitResultsFile;
  }
  std::cout << "Time taken: " << static_cast<long long>(std::time(nullptr) - start)
            << " seconds." << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  // A write beyond the file size limit then fails like one on a full disk,
  // and is reported as such, instead of ending the process without a word.
  (void)std::signal(SIGXFSZ, SIG_IGN);
  const mirovandel::argumentCheck check = mirovandel::readArguments(argc, argv);
  if (check.status == mirovandel::argumentStatus::usage) {
    mirovandel::printUsage(std::cout);
    return exitUsage;
  }
  if (check.status == mirovandel::argumentStatus::refused) {
    std::cout << check.message << std::endl;
    return exitUsage;
  }
  try {
    return run(check.arguments);
  } catch (const std::exception& error) {
    // Nothing should reach here; if something does, end with a message and
    // a closed model rather than an abort.
    std::cout << "Error: the evaluation could not be completed (" << error.what() << ")."
              << std::endl;
    (void)engine.closeModel();
    return exitOpenFailed;
  }
}

// The road of one run, from the checked arguments to the exit code: opens
// the network, builds and evaluates the study when the model is "MODENA",
// appends the results line and closes the model. The engine is the caller's:
// the program's one engine, or one a test or fuzz target makes. A run that
// cannot be completed for want of memory ends with -4 and no line.

#include "evaluation/driver.h"

#include <cstdio>
#include <ctime>
#include <iostream>
#include <memory>
#include <new>
#include <string>

#include "engine/ardevan.h"
#include "engine/files.h"
#include "engine/status.h"
#include "evaluation/arguments.h"
#include "evaluation/results_line.h"
#include "evaluation/solution_modena.h"

namespace mirovandel {

namespace {

const std::string studyModelName = "MODENA";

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
std::string openErrorText(hydra::ardevan& engine, int code, const std::string& networkFileName,
                          const std::string& reportFileName) {
  if (code == hydra::errOpenInput) return hydra::statusText(code, networkFileName);
  if (code >= hydra::errInputFile && code < hydra::errSameFileNames)
    return hydra::statusText(code, "the reasons are in " + reportFileName);
  return engine.errorText(code);
}

// Flushes what the engine has written to its report so far; false when the
// report file cannot take it (a full disk, for instance).
bool reportWritable(hydra::ardevan& engine) {
  std::FILE* report = engine.state().files.reportFile;
  return report == nullptr || (std::fflush(report) == 0 && std::ferror(report) == 0);
}

// A network whose options take saved hydraulics (HYDRAULICS USE): the study
// solves each design's hydraulics itself, and saved ones belong to no
// design. Empty when the network solves its own.
std::string savedHydraulicsRefusal(const hydra::ardevan& engine) {
  const hydra::fileState& f = engine.state().files;
  if (f.hydraulicsFileMode != 0) return {};
  return "Error: the network uses saved hydraulics (HYDRAULICS USE " + f.hydraulicsFileName +
         "), to which no design can be applied.";
}

// A network whose quality is not water age: the study's Water Age is what
// the engine's quality run leaves at the nodes, which for no quality is 0
// and for a chemical or a trace is no age at all, and either would pass as
// a design's water age. Empty when the network simulates water age.
std::string qualityRefusal(const hydra::ardevan& engine) {
  const hydra::optionSettings& o = engine.state().options;
  // A file without a duration has its quality switched off when it is
  // opened; the study runs it all the same.
  const int selected = o.qualityType != hydra::qualityNone ? o.qualityType : o.qualityOffForZeroDuration;
  std::string quality;
  switch (selected) {
    case hydra::qualityAge:
      return {};
    case hydra::qualityNone:
      quality = "NONE";
      break;
    case hydra::qualityTrace:
      quality = "TRACE";
      break;
    default:
      quality = o.chemicalName;
      break;
  }
  return "Error: the network simulates no water age (QUALITY " + quality +
         "), from which the study takes its Water Age; its [OPTIONS] must select QUALITY AGE.";
}

// The name of the run's file that the results file, as opened, turns out
// to be: the report (named), the network (the results file named), or the
// hydraulics file the network saves or the second report it names (named as
// the network names them). The names were judged when the network was
// opened; a link put in the results file's place since is found here,
// before anything is written to it. Empty when they are all other files.
std::string openedResultsClash(const hydra::ardevan& engine, const resultsFile& results,
                               const std::string& resultsFileName, const std::string& reportFileName) {
  const hydra::fileState& f = engine.state().files;
  if (f.reportFile != nullptr && hydra::sameOpenedFile(results.descriptor(), ::fileno(f.reportFile)))
    return reportFileName;
  if (f.inputFile && hydra::sameOpenedFile(results.descriptor(), ::fileno(f.inputFile.get())))
    return resultsFileName;
  // The hydraulics file the network saves, as it is named now.
  if (f.hydraulicsFileMode == 1 && hydra::openedFileIsNamed(results.descriptor(), f.hydraulicsFileName))
    return f.hydraulicsFileName;
  if (hydra::openedFileIsNamed(results.descriptor(), f.secondReportFileName)) return f.secondReportFileName;
  return {};
}

int runOneRun(hydra::ardevan& engine, const runArguments& a) {
  const std::time_t start = std::time(nullptr);
  const std::string timestamp = timestampText(start);
  const std::string resultsFileName = "output/" + a.userName + ".out";
  const std::string reportFileName = resultsFileName + ".$$$";
  const std::string networkFileName = a.fileStem + ".inp";

  // The network, the report and the results file are three files, however
  // they are linked, and the network may not name the results file as a file
  // of its own: a clash is refused (301) before anything is written.
  engine.setProtectedFiles({resultsFileName});
  const int openCode = engine.openModel(networkFileName.c_str(), reportFileName.c_str(), "");
  if (openCode == hydra::errOpenReport || (openCode <= 100 && !reportWritable(engine))) {
    // The report sits beside the results file: its directory is missing or
    // not writable, or the disk is full.
    (void)engine.closeModel();
    printReportFileError(reportFileName, openCode != hydra::errOpenReport);
    return exitResultsFile;
  }
  if (openCode > 100) {
    if (engine.memoryExhausted()) return outOfMemory(engine);
    std::cout << openErrorText(engine, openCode, networkFileName, reportFileName) << std::endl;
    (void)engine.closeModel();
    return exitOpenFailed;
  }

  if (upperCased(a.modelName) == studyModelName) {
    for (const std::string& refusal :
         {savedHydraulicsRefusal(engine), qualityRefusal(engine), identifierRefusal(engine)}) {
      if (refusal.empty()) continue;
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
          ->setIndex(choiceToIndex(readChoice(choiceText)));
    }

    // Opened before the evaluation: a file that cannot be written costs no
    // evaluation time.
    resultsFile results;
    if (!results.open(resultsFileName)) {
      printResultsFileError(resultsFileName);
      study.reset();
      (void)engine.closeModel();
      return exitResultsFile;
    }
    if (const std::string clash = openedResultsClash(engine, results, resultsFileName, reportFileName);
        !clash.empty()) {
      std::cout << hydra::statusText(hydra::errSameFileNames, clash) << std::endl;
      (void)results.close();
      study.reset();
      (void)engine.closeModel();
      return exitOpenFailed;
    }
    study->evaluate();
    // A file the engine could not write or read (its hydraulics file, a
    // scratch file), or memory that ran out, says nothing about the design:
    // no line for it.
    if (std::string fault; engine.firstFileError(fault) != 0) {
      std::cout << fault << std::endl;
      study.reset();
      (void)engine.closeModel();
      return exitOpenFailed;
    }
    if (engine.memoryExhausted()) {
      study.reset();
      return outOfMemory(engine);
    }

    const runNames names{timestamp, a.modelName, a.secondModelName, a.jobId,
                                     upperCased(a.mode)};
    const std::string line = resultsLine(names, *study, engine);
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
  const bool reportWritten = reportWritable(engine);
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

int outOfMemory(hydra::ardevan& engine) {
  // The model is closed before the message, which then has the memory it
  // needs.
  (void)engine.closeModel();
  std::cout << hydra::statusText(hydra::errMemory) << std::endl;
  return exitOpenFailed;
}

int runDriver(hydra::ardevan& engine, const runArguments& a) {
  try {
    return runOneRun(engine, a);
  } catch (const std::bad_alloc&) {
    // Anywhere in the run: the results file is closed without a line by now.
    return outOfMemory(engine);
  }
}

}  // namespace mirovandel

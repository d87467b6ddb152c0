#pragma once
// The mirovandel program run as a real process: a fresh working directory of
// the test's own, the runs (through the shell, or forked with a file size
// limit) and readers of the files and the results line they leave.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/evaluation/line_fields.h"

#ifdef MIROVANDEL_BINARY

namespace driver_process {

namespace fs = std::filesystem;

const std::string binary = MIROVANDEL_BINARY;
const std::string designStem = std::string(MIROVANDEL_SOURCE_DIR) + "/examples/design-network";

struct outcome {
  int exitCode = 0;
  std::string out;
};

inline std::string quoted(const std::string& text) {
  std::string q = "'";
  for (const char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class workDirectory {
 public:
  workDirectory() {
    static std::atomic<int> counter{0};
    path_ = fs::temp_directory_path() /
            ("mirovandel-driver-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~workDirectory() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

  // `prefix` goes before the program's path in the shell command: variables
  // ("TMPDIR=/proc ") or a bound on its time ("timeout 20 ", exit code 124).
  outcome run(const std::vector<std::string>& args, const std::string& prefix = "") const {
    std::string command = "cd " + quoted(path_.string()) + " && " + prefix + quoted(binary);
    for (const auto& a : args) command += " " + quoted(a);
    return runShell(command);
  }
  // Runs the program with every file it writes held below maxFileBytes, as
  // on a disk that fills up: a write past the limit fails. SIGXFSZ is left at
  // its default, which ends the process: the program must ignore it itself,
  // so that the write reports EFBIG and the program can say which file.
  outcome runWithFileLimit(const std::vector<std::string>& args, rlim_t maxFileBytes) const {
    return runLimited(args, RLIMIT_FSIZE, maxFileBytes);
  }
  // Runs the program with its address space held below maxBytes, so that
  // memory runs out. What the C library says when it cannot even start the
  // program (on standard error) is dropped.
  outcome runWithAddressLimit(const std::vector<std::string>& args, rlim_t maxBytes) const {
    return runLimited(args, RLIMIT_AS, maxBytes);
  }
  outcome runShell(const std::string& command) const {
    outcome result;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return {-999, ""};
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
    const int status = ::pclose(pipe);
    result.exitCode = WIFEXITED(status) ? static_cast<signed char>(WEXITSTATUS(status)) : -1000;
    return result;
  }

 private:
  // Forks the program with one resource limit; a run ended by a signal
  // gives -1000.
  outcome runLimited(const std::vector<std::string>& args, int resource, rlim_t value) const {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return {-999, ""};
    const pid_t child = ::fork();
    if (child < 0) return {-999, ""};
    if (child == 0) {
      ::dup2(pipeEnds[1], STDOUT_FILENO);
      ::close(pipeEnds[0]);
      ::close(pipeEnds[1]);
      if (resource == RLIMIT_AS) {
        const int nothing = ::open("/dev/null", O_WRONLY);
        if (nothing >= 0) ::dup2(nothing, STDERR_FILENO);
      }
      const rlimit limit{value, value};
      if (::chdir(path_.c_str()) != 0 || ::signal(SIGXFSZ, SIG_DFL) == SIG_ERR ||
          ::setrlimit(resource, &limit) != 0)
        ::_exit(99);
      std::vector<char*> argv{const_cast<char*>(binary.c_str())};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(binary.c_str(), argv.data());
      ::_exit(98);
    }
    ::close(pipeEnds[1]);
    outcome result;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0)
      result.out.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    result.exitCode = WIFEXITED(status) ? static_cast<signed char>(WEXITSTATUS(status)) : -1000;
    return result;
  }

  fs::path path_;
};

inline std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::vector<std::string> args(const std::string& user, const std::string& model,
                              const std::string& stem, std::vector<std::string> more = {}) {
  std::vector<std::string> a{user, model, "Second", stem, "24", "job-1", "evaluate"};
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

}  // namespace driver_process

#endif  // MIROVANDEL_BINARY

#pragma once
// A temporary folder of this test process's own: tests that run at the same
// time (the sanitized and the released suite, two checkouts) never share
// their working files. It goes with the process.

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

inline std::filesystem::path testTempRoot() {
  struct ownedFolder {
    std::filesystem::path path;
    ownedFolder() : path(std::filesystem::temp_directory_path() / ("mirovandel-tests-" + std::to_string(::getpid()))) {
      std::filesystem::create_directories(path);
    }
    ~ownedFolder() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  };
  static const ownedFolder root;
  return root.path;
}

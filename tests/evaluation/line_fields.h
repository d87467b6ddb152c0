#pragma once
// The fields of a results line as a reader splits it: every field ends with
// one blank; what follows the last blank (the line feed) is no field.

#include <string>
#include <vector>

inline std::vector<std::string> fieldsOf(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == ' ') {
      fields.push_back(line.substr(start, i - start));
      start = i + 1;
    }
  }
  return fields;
}

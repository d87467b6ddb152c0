// Reading and checking the command line.

#include "evaluation/arguments.h"

#include <cctype>
#include <cstdint>
#include <initializer_list>
#include <limits>

namespace mirovandel {

namespace {

bool hasControlCharacter(const std::string& text) {
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return true;
  }
  return false;
}

// What a character of a field of the results line must not be, by its
// code point: a reader that splits the line at white space (Unicode's, as
// many do) would split the field there, or end the line.
enum class fieldBreak { none, blank, lineBreak };

fieldBreak breakOf(std::uint32_t c) {
  if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029)
    return fieldBreak::lineBreak;  // ASCII and C1 controls (U+0085 among them), line separators
  if (c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
      c == 0x205F || c == 0x3000)
    return fieldBreak::blank;
  return fieldBreak::none;
}

// The first break in a field, reading it as UTF-8. A byte that starts no
// well-formed sequence is taken as it stands (a single byte of some other
// encoding), so only its ASCII controls count.
fieldBreak firstBreak(const std::string& text) {
  fieldBreak found = fieldBreak::none;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    std::uint32_t c = b;
    if (b >= 0xC2 && b <= 0xF4) {
      length = b < 0xE0 ? 2 : (b < 0xF0 ? 3 : 4);
      c = b & (b < 0xE0 ? 0x1Fu : (b < 0xF0 ? 0x0Fu : 0x07u));
      for (std::size_t k = 1; k < length; ++k) {
        const auto next = i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
        if ((next & 0xC0) != 0x80) {
          length = 1;
          c = b;
          break;
        }
        c = (c << 6) | (next & 0x3Fu);
      }
    }
    if (length == 1 && b >= 0x80) c = 0xFFFD;  // no sequence: not a character of ours to judge
    const fieldBreak here = breakOf(c);
    if (here == fieldBreak::lineBreak) return here;
    if (found == fieldBreak::none) found = here;
    i += length;
  }
  return found;
}

bool isPlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of("/\\") == std::string::npos && !hasControlCharacter(name);
}

}  // namespace

void printUsage(std::ostream& out) {
  out << std::endl;
  out << "Usage: mirovandel.exe <username> <modelname> <model2> <modelfile> <timesteps> <jobID> "
         "<commit|evaluate> [pipes [index choice]...]"
      << std::endl;
  out << std::endl;
  out << "where:" << std::endl;
  out << std::endl;
}

std::string upperCased(const std::string& text) {
  std::string upper = text;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

std::int32_t readChoice(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Accumulated as a negative number, whose range reaches the lowest int32.
  constexpr std::int64_t lowest = std::numeric_limits<std::int32_t>::min();
  std::int64_t value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 - (text[i] - '0');
    if (value < lowest) value = lowest;  // stays saturated from here on
  }
  if (!negative) {
    value = -value;
    if (value > std::numeric_limits<std::int32_t>::max())
      value = std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(value);
}

std::int32_t choiceToIndex(std::int32_t choice) {
  if (choice == -1) return 1;
  if (choice == 0) return 0;
  if (choice == std::numeric_limits<std::int32_t>::max()) return choice;  // already past 14
  return choice + 1;
}

argumentCheck readArguments(int argc, const char* const* argv) {
  argumentCheck check;
  if (argc < 8 || argv == nullptr) {
    check.status = argumentStatus::usage;
    return check;
  }
  std::vector<std::string> args;
  args.reserve(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] == nullptr ? "" : argv[i]);

  for (int i = 1; i < argc; ++i) {
    if (hasControlCharacter(args[static_cast<std::size_t>(i)])) {
      check.status = argumentStatus::refused;
      check.message = "Error: argument " + std::to_string(i) +
                      " contains a line break or another control character.";
      return check;
    }
  }
  // The arguments the results line carries, one field each, in the order
  // they are checked: a line break of Unicode's (U+0085, U+2028) or a C1
  // control ends the line for some readers, a blank of any kind (U+00A0
  // too) splits the field, and an empty field is two blanks in a row, which
  // a reader splitting at white space does not see.
  struct fieldRule {
    std::initializer_list<int> positions;
    bool (*refuses)(const std::string&);
    const char* why;
  };
  const fieldRule rules[] = {
      {{2, 3, 6, 7},
       [](const std::string& a) { return firstBreak(a) == fieldBreak::lineBreak; },
       " contains a line break or another control character."},
      {{2, 3, 6, 7},
       [](const std::string& a) { return firstBreak(a) == fieldBreak::blank; },
       " contains a blank, which would split its field of the results line."},
      // An empty model name selects no study, so it never reaches a line.
      {{3, 6, 7},
       [](const std::string& a) { return a.empty(); },
       " is empty, which would leave its field of the results line out."},
  };
  for (const fieldRule& rule : rules) {
    for (const int i : rule.positions) {
      if (!rule.refuses(args[static_cast<std::size_t>(i)])) continue;
      check.status = argumentStatus::refused;
      check.message = "Error: argument " + std::to_string(i) + rule.why;
      return check;
    }
  }
  if (!isPlainFileName(args[1])) {
    check.status = argumentStatus::refused;
    check.message = "Error: invalid user name (" + args[1] +
                    "): it names the results file and must not be empty, \".\" or \"..\", "
                    "nor hold \"/\" or \"\\\".";
    return check;
  }

  runArguments& a = check.arguments;
  a.userName = args[1];
  a.modelName = args[2];
  a.secondModelName = args[3];
  a.fileStem = args[4];
  a.timeSteps = args[5];
  a.jobId = args[6];
  a.mode = args[7];
  if (argc > 8 && upperCased(args[8]) == "PIPES") {
    if ((argc - 9) % 2 != 0) {
      check.status = argumentStatus::usage;
      return check;
    }
    for (int i = 9; i + 1 < argc; i += 2) {
      a.pipeChoices.emplace_back(args[static_cast<std::size_t>(i)],
                                 args[static_cast<std::size_t>(i) + 1]);
    }
  }
  return check;
}

}  // namespace mirovandel

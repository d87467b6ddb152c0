// Reading and checking the command line.

#include "evaluation/arguments.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using mirovandel::argumentStatus;

mirovandel::argumentCheck readAll(std::vector<std::string> args) {
  args.insert(args.begin(), "mirovandel");
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  return mirovandel::readArguments(static_cast<int>(argv.size()), argv.data());
}

std::vector<std::string> seven(const std::string& user = "anna") {
  return {user, "modena", "second", "net", "24", "job1", "commit"};
}

TEST(arguments, UsageTextWordForWord) {
  std::ostringstream out;
  mirovandel::printUsage(out);
  EXPECT_EQ(out.str(),
            "\nUsage: mirovandel.exe <username> <modelname> <model2> <modelfile> <timesteps> <jobID> "
            "<commit|evaluate> [pipes [index choice]...]\n\nwhere:\n\n");
}

TEST(arguments, SevenArgumentsAreEnough) {
  const auto check = readAll(seven());
  ASSERT_EQ(check.status, argumentStatus::ok);
  EXPECT_EQ(check.arguments.userName, "anna");
  EXPECT_EQ(check.arguments.modelName, "modena");
  EXPECT_EQ(check.arguments.secondModelName, "second");
  EXPECT_EQ(check.arguments.fileStem, "net");
  EXPECT_EQ(check.arguments.jobId, "job1");
  EXPECT_EQ(check.arguments.mode, "commit");
  EXPECT_TRUE(check.arguments.pipeChoices.empty());
  auto six = seven();
  six.pop_back();
  EXPECT_EQ(readAll(six).status, argumentStatus::usage);
  EXPECT_EQ(mirovandel::readArguments(0, nullptr).status, argumentStatus::usage);
}

TEST(arguments, PipesKeywordOpensThePairs) {
  auto args = seven();
  args.insert(args.end(), {"Pipes", "330", "0", "12", "5", "330", "-1"});
  const auto check = readAll(args);
  ASSERT_EQ(check.status, argumentStatus::ok);
  const std::vector<std::pair<std::string, std::string>> expected{
      {"330", "0"}, {"12", "5"}, {"330", "-1"}};
  EXPECT_EQ(check.arguments.pipeChoices, expected);

  auto other = seven();
  other.insert(other.end(), {"PIPE", "330", "0", "odd"});  // not the keyword: all ignored
  EXPECT_EQ(readAll(other).status, argumentStatus::ok);
  EXPECT_TRUE(readAll(other).arguments.pipeChoices.empty());

  auto empty = seven();
  empty.push_back("pipes");
  EXPECT_EQ(readAll(empty).status, argumentStatus::ok);

  auto odd = seven();
  odd.insert(odd.end(), {"PIPES", "330", "0", "12"});  // identifier without a choice
  EXPECT_EQ(readAll(odd).status, argumentStatus::usage);
}

TEST(arguments, RefusesUserNamesThatAreNotPlainFileNames) {
  for (const std::string bad : {"", ".", "..", "a/b", "../x", "a\\b", "/abs", "tab\tname"}) {
    const auto check = readAll(seven(bad));
    EXPECT_EQ(check.status, argumentStatus::refused) << bad;
    EXPECT_FALSE(check.message.empty());
  }
  for (const std::string good : {"anna", "a.b", "...", "with blank", "ünïcode"}) {
    EXPECT_EQ(readAll(seven(good)).status, argumentStatus::ok) << good;
  }
}

TEST(arguments, RefusesControlCharactersInAnyArgument) {
  for (std::size_t position = 1; position < 7; ++position) {
    auto args = seven();
    args[position] += "\nsplit";
    EXPECT_EQ(readAll(args).status, argumentStatus::refused) << position;
  }
  auto pipes = seven();
  pipes.insert(pipes.end(), {"PIPES", "330", "0\r"});
  EXPECT_EQ(readAll(pipes).status, argumentStatus::refused);
  auto del = seven();
  del[5] = std::string("job") + '\x7f';
  EXPECT_EQ(readAll(del).status, argumentStatus::refused);
}

// The model name, the second model name, the job identifier and the mode
// are fields of the results line: a blank in one would split it and move
// every later field. The other arguments never reach the line.
TEST(arguments, RefusesABlankInAnArgumentTheLineCarries) {
  const std::pair<std::size_t, const char*> refused[] = {
      {1, "modena x"}, {2, "second model"}, {5, "job 17"}, {6, "commit "}, {5, " "}};
  for (const auto& [position, text] : refused) {
    auto args = seven();
    args[position] = text;
    const auto check = readAll(args);
    EXPECT_EQ(check.status, argumentStatus::refused) << text;
    EXPECT_EQ(check.message, "Error: argument " + std::to_string(position + 1) +
                                 " contains a blank, which would split its field of the results line.");
  }
  // The user name (a file name), the network path, the time steps and the
  // pipe pairs (a choice reads like atol, leading blanks and all) keep theirs.
  auto kept = seven("with blank");
  kept[3] = "my networks/net";
  kept[4] = "24 h";
  kept.insert(kept.end(), {"PIPES", "12", " 5", "330", "0 "});
  const auto check = readAll(kept);
  ASSERT_EQ(check.status, argumentStatus::ok) << check.message;
  EXPECT_EQ(check.arguments.fileStem, "my networks/net");
  EXPECT_EQ(mirovandel::readChoice(check.arguments.pipeChoices[0].second), 5);
}

// A reader that splits the line at Unicode white space (as many scripting
// languages do by default) sees a no-break space as a blank and U+0085,
// U+2028 or U+2029 as a line end; an empty field vanishes between two
// blanks. Each moves every later field of the line, so each is refused with
// the usage code before anything is written.
TEST(arguments, RefusesWhatSplitsOrDropsAFieldForAUnicodeReader) {
  const std::string blank = "contains a blank, which would split its field of the results line.";
  const std::string lineBreak = "contains a line break or another control character.";
  const std::string empty = "is empty, which would leave its field of the results line out.";
  const std::pair<std::string, const std::string*> texts[] = {
      {"job\xc2\xa0" "17", &blank},      // U+00A0 no-break space
      {"job\xe3\x80\x80" "17", &blank},  // U+3000 ideographic space
      {"job\xe2\x80\x89" "17", &blank},  // U+2009 thin space
      {"job\xc2\x85" "17", &lineBreak},   // U+0085 next line
      {"job\xe2\x80\xa8" "17", &lineBreak},  // U+2028 line separator
      {"job\xe2\x80\xa9" "17", &lineBreak},  // U+2029 paragraph separator
      {"job\xc2\x9b" "17", &lineBreak},   // a C1 control
  };
  for (const std::size_t position : {1, 2, 5, 6}) {
    for (const auto& [text, why] : texts) {
      auto args = seven();
      args[position] = text;
      const auto check = readAll(args);
      EXPECT_EQ(check.status, argumentStatus::refused) << position << " " << text;
      EXPECT_EQ(check.message, "Error: argument " + std::to_string(position + 1) + " " + *why);
    }
  }
  for (const std::size_t position : {2, 5, 6}) {
    auto args = seven();
    args[position] = "";
    const auto check = readAll(args);
    EXPECT_EQ(check.status, argumentStatus::refused) << position;
    EXPECT_EQ(check.message, "Error: argument " + std::to_string(position + 1) + " " + empty);
  }
  // An empty model name selects no study and never reaches a line. Letters
  // beyond ASCII, whose UTF-8 bytes include 0x85 and 0xA0 (\u00e0, \u0105),
  // a byte of another encoding, and the arguments the line does not carry
  // stay accepted.
  auto kept = seven("user\xc2\xa0name");
  kept[1] = "";
  kept[2] = "\xc3\xa0\xc4\x85";
  kept[5] = "job-\xe9t\xe9";
  kept[3] = "net\xe2\x80\xa8work";
  const auto check = readAll(kept);
  EXPECT_EQ(check.status, argumentStatus::ok) << check.message;
}

TEST(arguments, UpperCasingTouchesOnlyLetters) {
  EXPECT_EQ(mirovandel::upperCased("Modena-7 é"), "MODENA-7 é");
}

}  // namespace

#include "engine/idtable.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

TEST(IdHashTable, BucketFunctionIsTheFixedChecksum) {
  // Worked by hand from the two running sums: "A" (65): a = 65, b = 65,
  // check = 255 - (65 + 65) % 255 = 125, second = 255 - (125 + 65) % 255 = 65,
  // bucket = (125 * 256 + 65) % 1999 = 32065 % 1999 = 81.
  EXPECT_EQ(hydra::hashId("A"), 81);
  // Empty ID: a = b = 0, check = 255, second = 255 - 255 % 255 = 255,
  // 65535 % 1999 = 1567.
  EXPECT_EQ(hydra::hashId(""), 1567);
  for (const char* id : {"J1", "330", "a-very-long-identifier-31-chars", "\xe9t\xe9"}) {
    const int b = hydra::hashId(id);
    EXPECT_GE(b, 0);
    EXPECT_LT(b, hydra::idHashBuckets);
  }
}

TEST(IdHashTable, FindsCollidingCaseSensitiveAndLongIds) {
  hydra::idHashTable table;
  // Find two different IDs that share a bucket.
  std::map<int, std::string> seen;
  std::string first, second;
  for (int i = 0; second.empty(); ++i) {
    const std::string id = "N" + std::to_string(i);
    auto [it, inserted] = seen.emplace(hydra::hashId(id), id);
    if (!inserted) {
      first = it->second;
      second = id;
    }
  }
  table.insert(first, 1);
  table.insert(second, 2);
  EXPECT_EQ(table.find(first), 1);
  EXPECT_EQ(table.find(second), 2);

  const std::string longId(31, 'x');
  table.insert(longId, 3);
  EXPECT_EQ(table.find(longId), 3);
  table.insert("Pump", 4);
  table.insert("PUMP", 5);
  EXPECT_EQ(table.find("Pump"), 4);
  EXPECT_EQ(table.find("PUMP"), 5);
  EXPECT_EQ(table.find("pump"), 0);
  // The newest entry under one key is met first.
  table.insert("Pump", 6);
  EXPECT_EQ(table.find("Pump"), 6);
  table.clear();
  EXPECT_EQ(table.find("Pump"), 0);
}

// The table grows as entries come, with or without room reserved first; no
// entry is lost or changed by growing, and an ID entered again keeps its
// newest index through later growth.
TEST(IdHashTable, KeepsEveryEntryWhileGrowing) {
  for (const std::size_t reserved : {std::size_t{0}, std::size_t{50000}}) {
    hydra::idHashTable table;
    table.reserve(reserved);
    EXPECT_EQ(table.find("J1"), 0);
    for (int i = 1; i <= 50000; ++i) table.insert("J" + std::to_string(i), i);
    table.insert("J7", -7);
    for (int i = 50001; i <= 60000; ++i) table.insert("J" + std::to_string(i), i);
    for (int i = 1; i <= 60000; ++i) {
      ASSERT_EQ(table.find("J" + std::to_string(i)), i == 7 ? -7 : i) << i << " reserved " << reserved;
    }
    EXPECT_EQ(table.find("J0"), 0);
    EXPECT_EQ(table.find("J60001"), 0);
    EXPECT_EQ(table.find(""), 0);
    table.insert("", 9);
    EXPECT_EQ(table.find(""), 9);
  }
}

}  // namespace

/*
 * Tests the stochastic variable set and its hats list, and the copy and stream form of the
 * abstract stochastic variable through sampleVariable. A set's stream carries the hats but never
 * its variables. A read therefore empties the variables and rebuilds the hats, resizing the list
 * to the streamed count. makeHat and threeHats build hats with zero, one and two values, to check
 * records of different lengths.
 */
#include <gtest/gtest.h>

#include "framework/stochastic_hats.h"
#include "framework/stochastic_variable_set.h"
#include "stream_helpers.h"

namespace {

using telvotest::fromBytes;
using telvotest::toBytes;

// The framework has no concrete stochastic variable; this one exists to
// exercise the abstract class's copy and stream form.
class sampleVariable : public telvo::stochasticVariable {
 public:
  // Returns a sampleVariable, so set copies can clone elements of this class.
  std::unique_ptr<telvo::base> create() const override {
    return std::make_unique<sampleVariable>();
  }
  void stochasticOperationA() override {}
  void stochasticOperationB() override {}
  void stochasticOperationC() override {}
};

// Takes values by value and moves them into the hat.
telvo::stochasticHat makeHat(std::int32_t code, std::vector<std::int32_t> values,
                             std::int32_t attribute) {
  telvo::stochasticHat hat;
  hat.code = code;
  hat.values = std::move(values);
  hat.attribute = attribute;
  return hat;
}

telvo::stochasticHats threeHats() {
  telvo::stochasticHats hats;
  // Hats with zero, one and two values check that each hat's value list keeps its own length in
  // the stream.
  hats.hats = {makeHat(1, {}, 10), makeHat(2, {7}, 20), makeHat(3, {8, 9}, 30)};
  // count must match the list's size, and a read keeps the two equal.
  hats.count = 3;
  hats.auxInt = 4;
  return hats;
}

TEST(StochasticVariableSet, DefaultStreamIsSixteenBytes) {
  telvo::stochasticVariableSet set;
  EXPECT_EQ(set.className(), "stochastic variable set");
  EXPECT_EQ(set.typeCode(), 1002);
  const auto bytes = toBytes(set);
  // An empty set writes sixteen zero bytes.
  EXPECT_EQ(bytes, std::vector<std::uint8_t>(16, 0));
  telvo::stochasticVariableSet back;
  back.emplace<sampleVariable>();
  // The read drops the element emplaced beforehand, because variables are not streamed.
  fromBytes(bytes, back);
  EXPECT_EQ(back.size(), 0u);
  EXPECT_EQ(back.hats.count, 0);
  EXPECT_TRUE(back.hats.hats.empty());
}

TEST(StochasticHats, RoundTripWritesSixtyBytes) {
  const telvo::stochasticHats hats = threeHats();
  const auto bytes = toBytes(hats);
  // Three hats holding three values in all give sixty bytes.
  EXPECT_EQ(bytes.size(), 60u);
  telvo::stochasticHats back;
  fromBytes(bytes, back);
  ASSERT_EQ(back.hats.size(), 3u);
  EXPECT_EQ(back.count, 3);
  EXPECT_EQ(back.auxInt, 4);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(back.hats[i].attribute, hats.hats[i].attribute);
    EXPECT_EQ(back.hats[i].code, hats.hats[i].code);
    EXPECT_EQ(back.hats[i].values, hats.hats[i].values);
  }
}

TEST(StochasticHats, ReadResizesToTheStreamedCount) {
  telvo::stochasticHats two;
  two.hats = {makeHat(5, {1}, 0), makeHat(6, {}, 0)};
  two.count = 2;
  telvo::stochasticHats five;
  five.hats.resize(5);
  five.count = 5;
  // Reading two hats into a list of five shrinks the list to two and sets count to match.
  fromBytes(toBytes(two), five);
  ASSERT_EQ(five.hats.size(), 2u);
  EXPECT_EQ(five.count, 2);
  EXPECT_EQ(five.hats[0].code, 5);
  EXPECT_EQ(five.hats[1].code, 6);

  std::vector<std::uint8_t> negative{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
  telvo::stochasticHats bad;
  // A negative count throws streamError.
  EXPECT_THROW(fromBytes(negative, bad), telvo::streamError);
  std::vector<std::uint8_t> tooMany{0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0};
  // A count of three with no hat bytes behind it also throws.
  EXPECT_THROW(fromBytes(tooMany, bad), telvo::streamError);
  // Even after the failed reads, count still equals the list's size.
  EXPECT_EQ(bad.count, static_cast<std::int32_t>(bad.hats.size()));
}

TEST(StochasticVariableSet, CopyCarriesElementsAndHats) {
  telvo::stochasticVariableSet source;
  source.hats.hats = {makeHat(1, {2}, 3), makeHat(4, {}, 5)};
  source.hats.hats[0].name = "first hat";
  source.hats.count = 2;
  source.hats.auxInt = 6;
  source.emplace<sampleVariable>()->firstText = "sv";
  telvo::stochasticVariableSet target;
  target.assignFrom(&source);
  ASSERT_EQ(target.size(), 1u);
  EXPECT_EQ(target.at(0)->firstText, "sv");
  EXPECT_EQ(target.hats.count, 2);
  EXPECT_EQ(target.hats.auxInt, 6);
  ASSERT_EQ(target.hats.hats.size(), 2u);
  // Copying carries each hat's name as well.
  EXPECT_EQ(target.hats.hats[0].name, "first hat");
  EXPECT_EQ(target.hats.hats[0].attribute, 3);
  EXPECT_EQ(target.hats.hats[0].values, (std::vector<std::int32_t>{2}));
  EXPECT_EQ(target.hats.hats[1].code, 4);

  // The elements are never streamed: a set read back is empty but keeps its hats.
  telvo::stochasticVariableSet back;
  fromBytes(toBytes(source), back);
  EXPECT_EQ(back.size(), 0u);
  EXPECT_EQ(back.hats.count, 2);
}

TEST(StochasticVariable, CopyAndStreamCarryEveryField) {
  sampleVariable v;
  v.attribute = 1;
  v.firstText = "alpha";
  v.firstInt = 2;
  v.secondInt = 3;
  v.realValue = 4.5;
  v.thirdInt = 5;
  v.secondText = "beta";
  v.fourthInt = 6;
  v.values = {7.0, 8.0};
  EXPECT_EQ(v.className(), "stochastic variable");
  EXPECT_EQ(v.typeCode(), 1011);
  const auto bytes = toBytes(v);
  // Each text takes five bytes more than its length (alpha 10, beta 9) and the two doubles take
  // 20, so the total is 67 bytes.
  EXPECT_EQ(bytes.size(), 4u + 10u + 4u + 4u + 8u + 4u + 9u + 4u + 20u);
  sampleVariable back;
  fromBytes(bytes, back);
  sampleVariable copy;
  v.copyTo(&copy);
  // The stream and copyTo must agree, so the same checks run on both results.
  for (const sampleVariable* w : {&back, &copy}) {
    EXPECT_EQ(w->attribute, 1);
    EXPECT_EQ(w->firstText, "alpha");
    EXPECT_EQ(w->firstInt, 2);
    EXPECT_EQ(w->secondInt, 3);
    EXPECT_EQ(w->realValue, 4.5);
    EXPECT_EQ(w->thirdInt, 5);
    EXPECT_EQ(w->secondText, "beta");
    EXPECT_EQ(w->fourthInt, 6);
    EXPECT_EQ(w->values, v.values);
  }
  telvo::stochasticHat hat = makeHat(1, {1, 2}, 0);
  EXPECT_EQ(hat.className(), "hat");
  // A hat and a hats list report their own codes and names, separate from the set's 1002.
  EXPECT_EQ(hat.typeCode(), 10021);
  EXPECT_EQ(telvo::stochasticHats().className(), "hats");
  EXPECT_EQ(telvo::stochasticHats().typeCode(), 10022);
}

}  // namespace

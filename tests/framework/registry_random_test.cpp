/*
 * Tests the framework's linear congruential generator, the prototype register, the generic
 * action's copy, the frog's stream and copy, and the fixed name texts. The generator exposes its
 * state, its float bit pattern and its last draw as fields. The tests check each draw against
 * state = state * 1664525 + 1013904223 mod 2^32 and derive integers and reals from nextRandom. The
 * registry test relies on frameworkRegistry returning one process-wide object whose registers are
 * still empty when it runs.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "framework/action.h"
#include "framework/frog.h"
#include "framework/model.h"
#include "framework/names.h"
#include "framework/random_generator.h"
#include "framework/registry.h"
#include "stream_helpers.h"

namespace {

TEST(RandomGenerator, FirstDrawsFromSeedZeroFollowTheRecurrence) {
  telvo::randomNumberGenerator g(0);
  // state1 = 0 * 1664525 + 1013904223 = 0x3C6EF35F; its low 23 bits 0x6EF35F
  // are the mantissa of a float in [1, 2): the draw is 0x6EF35F / 2^23.
  EXPECT_FLOAT_EQ(g.nextRandom(), static_cast<float>(0x6EF35F) / 8388608.0f);
  EXPECT_EQ(g.state, 0x3C6EF35Fu);
  // bits puts state's low 23 bits under the exponent of 1.0f, giving a float of about 1.8668, and
  // the draw is that value minus 1.
  EXPECT_EQ(g.bits, 0x3FEEF35Fu);
  EXPECT_EQ(g.lastDraw, 0.8668020963668823f);
  // state2 = 0x3C6EF35F * 1664525 + 1013904223 mod 2^32 = 0x47502932.
  const float second = g.nextRandom();
  EXPECT_EQ(g.state, 0x47502932u);
  // Only the low 23 bits of the new state matter, so the draw is 0x502932 / 2^23.
  EXPECT_EQ(second, static_cast<float>(0x502932) / 8388608.0f);
  EXPECT_EQ(second, 0.6262571811676025f);
}

TEST(RandomGenerator, DrawsStayInTheUnitIntervalOnTheFloatGrid) {
  telvo::randomNumberGenerator g(987654321u);
  for (int i = 0; i < 1000; ++i) {
    const float r = g.nextRandom();
    ASSERT_GE(r, 0.0f);
    ASSERT_LT(r, 1.0f);
    // Scaling by 2^23 must give a whole number, because every draw is a multiple of 2^-23.
    ASSERT_EQ(std::ldexp(static_cast<double>(r), 23), std::floor(std::ldexp(static_cast<double>(r), 23)));
  }
}

TEST(RandomGenerator, RandomIntegerRoundsTheScaledDraw) {
  telvo::randomNumberGenerator g(0);
  // Equal bounds always give that bound.
  EXPECT_EQ(g.randomInteger(5, 5), 5);
  for (std::uint32_t seed = 0; seed < 200; ++seed) {
    telvo::randomNumberGenerator a(seed), b(seed);
    const double r = b.nextRandom();
    const std::int32_t v = a.randomInteger(0, 14);
    // randomInteger rounds r * (hi - lo) to the nearest integer by adding 0.5 and flooring; for r
    // = 0.04, 0.56 + 0.5 floors to 1.
    const auto expected = static_cast<std::int32_t>(std::floor(r * 14.0 + 0.5));
    ASSERT_EQ(v, expected) << seed;
    ASSERT_EQ(v == 0, r * 14.0 < 0.5);
    // Rounding gives each end value a half-width range: 0 only for r * 14 < 0.5 and 14 only from
    // 13.5. Each end is therefore drawn half as often as an inner value.
    ASSERT_EQ(v == 14, r * 14.0 >= 13.5);
  }
  // hi below lo: the result lies between them.
  telvo::randomNumberGenerator c(3);
  for (int i = 0; i < 50; ++i) {
    // Swapped bounds are accepted, and the results still stay inside [0, 10].
    const std::int32_t v = c.randomInteger(10, 0);
    ASSERT_LE(v, 10);
    ASSERT_GE(v, 0);
  }
  telvo::randomNumberGenerator d(0), e(0);
  // randomReal scales one draw linearly: lo + r * (hi - lo).
  EXPECT_EQ(d.randomReal(2.0, 6.0), 2.0 + static_cast<double>(e.nextRandom()) * 4.0);
}

// A prototype that counts its destructions.
class countedAction : public telvo::action {
 public:
  // Holds a reference to the counter, which must outlive the action.
  explicit countedAction(int& deaths) : deaths_(deaths) {}
  ~countedAction() override { ++deaths_; }
  void perform() override {}

 private:
  int& deaths_;
};

TEST(ClassRegister, KeepsTheFirstPrototypeOfAClassAndFreesTheSecond) {
  int deaths = 0;
  {
    telvo::classRegister<telvo::action> reg;
    auto first = std::make_unique<countedAction>(deaths);
    telvo::action* firstRaw = first.get();
    reg.add(std::move(first));
    reg.add(std::make_unique<countedAction>(deaths));
    // add keeps the first prototype for its class and destroys the later one at once, so the count
    // is 1 while the register still lives.
    EXPECT_EQ(deaths, 1);  // the second prototype is not leaked
    ASSERT_EQ(reg.prototypes.size(), 1u);
    EXPECT_EQ(reg.prototypes.begin()->second.get(), firstRaw);
    // A null prototype is rejected with std::invalid_argument.
    EXPECT_THROW(reg.add(nullptr), std::invalid_argument);
  }
  // Leaving the scope destroys the register and the prototype it kept.
  EXPECT_EQ(deaths, 2);
}

TEST(ClassRegister, ProcessRegistryStartsEmpty) {
  telvo::registry& r = telvo::frameworkRegistry();
  // Each call returns the same object.
  EXPECT_EQ(&r, &telvo::frameworkRegistry());
  EXPECT_TRUE(r.baseRegister.prototypes.empty());
  EXPECT_TRUE(r.modelRegister.prototypes.empty());
  EXPECT_TRUE(r.solutionRegister.prototypes.empty());
  EXPECT_TRUE(r.actionRegister.prototypes.empty());
}

TEST(Action, CopyKeepsTheTargetsIntAAndTextsAreTheConstants) {
  int deaths = 0;
  countedAction source(deaths);
  source.name = "step";
  source.actionFlag = 1;
  source.setActionIntA(5);
  source.setActionIntB(6);
  source.actionIntC = 7;
  source.actionWordD = 8;
  countedAction target(deaths);
  target.setActionIntA(50);
  // copyTo carries the name, actionIntB, actionIntC, actionWordD and actionFlag, but not
  // actionIntA, so the target keeps 50.
  source.copyTo(&target);
  EXPECT_EQ(target.name, "step");
  EXPECT_EQ(target.actionIntA, 50);
  EXPECT_EQ(target.actionIntB, 6);
  EXPECT_EQ(target.getActionIntC(), 7);
  EXPECT_EQ(target.getActionWordD(), 8u);
  EXPECT_EQ(target.actionFlag, 1);
  target.clearActionIntC();
  // After clearActionIntC, getActionIntC2 reads 0.
  EXPECT_EQ(target.getActionIntC2(), 0);

  EXPECT_EQ(source.className(), "generic action");
  EXPECT_EQ(source.versionText(), "5.0.0.1a");
  // versionText returns a reference to the shared framework version string, not a copy of it.
  EXPECT_EQ(&source.versionText(), &telvo::names::frameworkVersion());
  EXPECT_EQ(source.textA(), "unknown");
  EXPECT_EQ(source.textC(), "generic action");
  EXPECT_TRUE(source.alwaysTrue());
  EXPECT_EQ(source.alwaysOneA() + source.alwaysOneB(), 2);

  class plainModel : public telvo::model {
   public:
    const std::string& className() const override { return telvo::names::unknown(); }
    std::int32_t typeCode() const override { return 0; }
  } notAnAction;
  // copyTo copies the name before it converts the target to an action, so a non-action target
  // keeps the new name and the call throws std::bad_cast.
  EXPECT_THROW(source.copyTo(&notAnAction), std::bad_cast);
  EXPECT_EQ(notAnAction.name, "step");  // the name went before the failure
  // A plain model writes only four bytes.
  EXPECT_EQ(telvotest::toBytes(notAnAction).size(), 4u);
}

class sampleFrog : public telvo::frog {
 public:
  const std::string& className() const override { return telvo::names::shuffledFrog(); }
  std::int32_t typeCode() const override { return 0; }
  void frogOperationA() override {}
  void frogOperationB() override {}
  void frogOperationC() override {}
};

TEST(Frog, StreamsItsValuesAndCopiesAllButItsPart) {
  sampleFrog f;
  f.frogValues = {1.0, 2.0, 3.0};
  f.frogInt = 4;
  f.frogPart = std::make_unique<telvo::base>();
  const auto bytes = telvotest::toBytes(f);
  // Three values give 32 bytes, and frogInt is not written, so the read leaves it at 0.
  EXPECT_EQ(bytes.size(), 32u);
  sampleFrog back;
  telvotest::fromBytes(bytes, back);
  EXPECT_EQ(back.frogValues, f.frogValues);
  EXPECT_EQ(back.frogInt, 0);

  sampleFrog target;
  auto part = std::make_unique<telvo::base>();
  telvo::base* partRaw = part.get();
  target.frogPart = std::move(part);
  f.copyTo(&target);
  // copyTo leaves the target's frogPart as it was while it copies frogInt and frogValues.
  EXPECT_EQ(target.frogPart.get(), partRaw);
  EXPECT_EQ(target.frogInt, 4);
  EXPECT_EQ(target.frogValues, f.frogValues);
}

TEST(Names, ClassTextsAndKinds) {
  EXPECT_EQ(telvo::names::frameworkVersion(), "5.0.0.1a");
  // The bool and integer decision variables share one class text.
  EXPECT_EQ(telvo::names::decisionVariableBool(), telvo::names::decisionVariableInteger());
  EXPECT_EQ(telvo::names::resultSet(), "Result set");
  EXPECT_EQ(telvo::names::valueKindNames()[3], "ENUMERATED INTEGER");
  EXPECT_EQ(telvo::names::valueKindNames()[5], "PERMUTATION");
}

}  // namespace

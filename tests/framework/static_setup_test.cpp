// Objects of this module's static set-up use the framework's constants, the
// generator and the registry. Whatever order the modules are set up in, they
// must find them built.

#include <gtest/gtest.h>

#include "framework/decision_variable_integer.h"
#include "framework/names.h"
#include "framework/objective.h"
#include "framework/random_generator.h"
#include "framework/registry.h"

namespace {

const std::string versionAtStart = telvo::names::frameworkVersion();
const telvo::objective objectiveAtStart;
const bool registryEmptyAtStart = telvo::frameworkRegistry().actionRegister.prototypes.empty();
const float drawAtStart = telvo::randomGenerator().nextRandom();

TEST(StaticSetUp, FrameworkObjectsAreReadyDuringOtherModulesSetUp) {
  EXPECT_EQ(versionAtStart, "5.0.0.1a");
  EXPECT_EQ(objectiveAtStart.name, "objective");
  EXPECT_EQ(objectiveAtStart.className(), "objective");
  EXPECT_TRUE(registryEmptyAtStart);
  EXPECT_GE(drawAtStart, 0.0f);
  EXPECT_LT(drawAtStart, 1.0f);
}

}  // namespace

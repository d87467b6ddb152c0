/*
 * Tests the base object model: clone, copyTo and assignFrom across persistent and streamable
 * classes. It checks what copying does onto itself, onto another family, onto a non-persistent
 * object and onto null, and checks the default stream form. The two plain classes supply only the
 * className and typeCode these bases need. failingObjective throws after its base copy, which
 * shows a set's guarded copy turning that error into std::bad_cast.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <typeinfo>

#include "framework/objective.h"
#include "framework/objective_set.h"
#include "framework/persistent.h"
#include "framework/streamable.h"
#include "stream_helpers.h"

namespace {

// A persistent that is not a streamable.
class plainPersistent : public telvo::persistent {
 public:
  const std::string& className() const override {
    static const std::string text = "plain";
    return text;
  }
};

class plainStreamable : public telvo::streamable {
 public:
  const std::string& className() const override {
    static const std::string text = "plain streamable";
    return text;
  }
  std::int32_t typeCode() const override { return 7; }
};

// An objective whose copy fails with an ordinary exception.
class failingObjective : public telvo::objective {
 public:
  std::unique_ptr<telvo::base> create() const override {
    return std::make_unique<failingObjective>();
  }
  void copyTo(telvo::base* target) const override {
    objective::copyTo(target);
    throw std::runtime_error("copy failed");
  }
};

// clone builds the object's own dynamic class, checked with typeid, and carries over name,
// attribute, value and auxCode.
TEST(ObjectModel, CloneOfObjectiveCarriesItsClassAndState) {
  telvo::objective source("Total Cost", true, 4);
  source.attribute = 17;
  source.value = 2.5;
  const std::unique_ptr<telvo::base> copy = source.clone();
  auto* cloned = dynamic_cast<telvo::objective*>(copy.get());
  ASSERT_NE(cloned, nullptr);
  const telvo::base& copied = *copy;
  EXPECT_EQ(typeid(copied), typeid(telvo::objective));
  EXPECT_EQ(cloned->className(), "objective");
  EXPECT_EQ(cloned->typeCode(), 1008);
  EXPECT_EQ(cloned->name, "Total Cost");
  EXPECT_EQ(cloned->attribute, 17);
  EXPECT_EQ(cloned->value, 2.5);
  EXPECT_EQ(cloned->auxCode, 4);
}

TEST(ObjectModel, CopyOntoItselfChangesNothing) {
  plainStreamable s;
  s.name = "self";
  s.attribute = 3;
  s.copyTo(&s);
  EXPECT_EQ(s.name, "self");
  EXPECT_EQ(s.attribute, 3);
}

// A streamable copied onto a persistent of another family copies only the name and does not throw.
TEST(ObjectModel, CopyOntoPersistentOfAnotherFamilyCopiesTheNameOnly) {
  plainStreamable source;
  source.name = "copied";
  source.attribute = 9;
  plainPersistent target;
  EXPECT_NO_THROW(source.copyTo(&target));
  EXPECT_EQ(target.name, "copied");
}

TEST(ObjectModel, BadTargetsAndSourcesRaiseBadCast) {
  plainStreamable source;
  telvo::base notPersistent;
  // A plain base or a null target throws bad_cast. assignFrom(nullptr) throws too and leaves the
  // receiver's name as it was.
  EXPECT_THROW(source.copyTo(&notPersistent), std::bad_cast);
  EXPECT_THROW(source.copyTo(nullptr), std::bad_cast);

  plainStreamable receiver;
  receiver.name = "kept";
  EXPECT_THROW(receiver.assignFrom(nullptr), std::bad_cast);
  EXPECT_EQ(receiver.name, "kept");
}

TEST(ObjectModel, ExceptionInsideGuardedCopyBecomesBadCast) {
  failingObjective failing;
  telvo::objective target;
  EXPECT_THROW(failing.copyTo(&target), std::runtime_error);  // its own copyTo is unguarded

  // A set's copy runs under the copy handler: the element's failure surfaces
  // as std::bad_cast, with the elements cloned before it left in the target.
  telvo::objectiveSet source;
  source.emplace<telvo::objective>("first", true, 2);
  source.emplace<failingObjective>();
  telvo::objectiveSet copy;
  // The set's copy stops at the failing element, so the target keeps only the one element cloned
  // before it.
  EXPECT_THROW(copy.assignFrom(&source), std::bad_cast);
  ASSERT_EQ(copy.size(), 1u);
  EXPECT_EQ(copy.at(0)->name, "first");
}

TEST(ObjectModel, DefaultStreamableIsFourBytesOfAttribute) {
  plainStreamable s;
  // A default streamable writes only its attribute, four bytes, and 0x01020304 comes back
  // unchanged.
  EXPECT_EQ(telvotest::toBytes(s), (std::vector<std::uint8_t>{0, 0, 0, 0}));
  s.attribute = 0x01020304;
  plainStreamable back;
  telvotest::fromBytes(telvotest::toBytes(s), back);
  EXPECT_EQ(back.attribute, 0x01020304);
}

TEST(ObjectModel, CopyConstructionTakesTheStreamablePartThroughCopyTo) {
  telvo::objective source("named", false, 3);
  source.attribute = 5;
  const telvo::objective copy(source);
  EXPECT_EQ(copy.name, "named");
  EXPECT_EQ(copy.attribute, 5);
  // The copy constructor copies name and attribute through copyTo; the false minimise flag arrives
  // as 0.
  EXPECT_EQ(copy.minimise, 0);
}

}  // namespace

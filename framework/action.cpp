/*
 * Implements the action's copy and the fixed answers of its virtual members: most only store,
 * clear or return a field, return 1 or true, or return a shared name text.
 */
#include "framework/action.h"

#include "framework/names.h"

namespace telvo {

void action::copyTo(base* target) const {
  guardedCopy([&] {
    persistent::copyTo(target);
    auto* to = dynamic_cast<action*>(target);
    // The name is already copied when a non-action target throws here; actionIntA is never copied
    // and keeps the target's own value.
    if (to == nullptr) throw std::bad_cast();
    to->actionIntB = actionIntB;
    to->actionIntC = actionIntC;
    to->actionWordD = actionWordD;
    to->actionFlag = actionFlag;
  });
}

const std::string& action::className() const { return names::genericAction(); }
void action::emptyOperationA() {}
void action::emptyOperationB() {}
void action::setActionIntA(std::int32_t v) { actionIntA = v; }
const std::string& action::textA() const { return names::unknown(); }
const std::string& action::textB() const { return names::unknown(); }
const std::string& action::textC() const { return names::genericAction(); }
const std::string& action::versionText() const { return names::frameworkVersion(); }
const std::string& action::textD() const { return names::genericAction(); }
void action::setActionIntB(std::int32_t v) { actionIntB = v; }
void action::clearActionIntC() { actionIntC = 0; }
std::int32_t action::getActionIntC() const { return actionIntC; }
std::uint32_t action::getActionWordD() const { return actionWordD; }
// Returns the same field as getActionIntC, just as both getters below return actionWordD.
std::int32_t action::getActionIntC2() const { return actionIntC; }
std::uint32_t action::getActionWordD2() const { return actionWordD; }
std::uint32_t action::getActionWordD3() const { return actionWordD; }
bool action::alwaysTrue() const { return true; }
std::int32_t action::alwaysOneA() const { return 1; }
std::int32_t action::alwaysOneB() const { return 1; }

}  // namespace telvo

#pragma once
// The framework's class registry: one class register per family. It is
// built empty on first use (frameworkRegistry()), whatever order the modules
// are set up in, and destroyed after main returns (members in reverse order).

#include "framework/action.h"
#include "framework/base.h"
#include "framework/class_register.h"
#include "framework/model.h"
#include "framework/solution.h"

namespace telvo {

struct registry {
  classRegister<base> baseRegister;
  classRegister<model> modelRegister;
  classRegister<solution> solutionRegister;
  classRegister<action> actionRegister;
};

registry& frameworkRegistry();

}  // namespace telvo

#include "framework/registry.h"

namespace telvo {

registry& frameworkRegistry() {
  static registry instance;
  return instance;
}

namespace {
// Built empty during this module's static set-up (or sooner, on first use).
[[maybe_unused]] const bool builtAtStart = (frameworkRegistry(), true);
}  // namespace

}  // namespace telvo

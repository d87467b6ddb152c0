#include "framework/registry.h"

namespace telvo {

registry& frameworkRegistry() {
  static registry instance;
  return instance;
}

}  // namespace telvo

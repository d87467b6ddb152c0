#include "framework/model.h"

namespace telvo {

model::~model() = default;

}  // namespace telvo

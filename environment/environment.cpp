#include "environment/environment.h"

namespace veltrix {
void PrepareEnvironment() {}
}  // namespace veltrix

#pragma once
// The launcher's pass for a test that does not ask which step failed.

#include "launcher/launcher.h"

namespace veltrix::test {

inline void Run(const StartInputs& inputs) {
  StartStep step{};
  veltrix::Run(inputs, step);
}

}  // namespace veltrix::test

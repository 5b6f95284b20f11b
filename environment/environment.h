#pragma once

namespace veltrix {
// Runs once per start, after the working directory is the install folder.
void PrepareEnvironment();
}  // namespace veltrix

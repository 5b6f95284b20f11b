#pragma once
// The descriptor behind an open File of the double.

#include "platform/file.h"

namespace veltrix::platform {
inline int Fd(const File& file) { return static_cast<int>(file.native()); }
}  // namespace veltrix::platform

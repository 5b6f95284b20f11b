#pragma once
// The system's handle behind an open File.

#include <windows.h>

#include "platform/file.h"

namespace veltrix::platform {
inline HANDLE Handle(const File& file) { return reinterpret_cast<HANDLE>(file.native()); }
}  // namespace veltrix::platform

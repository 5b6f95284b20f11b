#pragma once
// What a name is, from the attributes the system reports for the name itself.

#include <cstdint>

#include "platform/files.h"

namespace veltrix::platform {

// A reparse point (a symbolic link, a junction, any other kind) is never a
// file or a folder of ours, whatever else its attributes say.
Name NameOf(std::uint32_t attributes, std::uint64_t length);

}  // namespace veltrix::platform

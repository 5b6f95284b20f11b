#pragma once
// What the attributes the system reports for a name tell, and those a new
// file is given.

#include <cstdint>

#include "platform/names.h"

namespace veltrix::platform {

// A reparse point (a symbolic link, a junction, any other kind) is never a
// file or a folder of ours, whatever else its attributes say.
Name NameFromAttributes(std::uint32_t attributes, std::uint64_t length);

// The attributes a new file made to take the place of a file with
// `oldAttributes` (none: INVALID_FILE_ATTRIBUTES) is created with. An
// encrypted file's text is never written out in the clear on its way.
std::uint32_t AttributesToReplace(std::uint32_t oldAttributes);

}  // namespace veltrix::platform

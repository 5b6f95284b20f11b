#pragma once
// The search for one byte that the configuration's pass makes over every
// byte of the file: the C library's memchr, or where that is slow and the
// processor can do better, a search of the platform's own.

#include <cstddef>
#include <string_view>

namespace veltrix::platform {

// Where `c` first stands in `bytes` at or after `from`; npos when nowhere.
std::size_t FindByte(std::string_view bytes, char c, std::size_t from);

}  // namespace veltrix::platform

/*
 * Searches a text for one byte with memchr, by index.
 */
#include "platform/search.h"

#include <cstring>

namespace veltrix::platform {

std::size_t FindByte(std::string_view bytes, char c, std::size_t from) {
  // Past the end, the unsigned length below would wrap to a huge count.
  if (from >= bytes.size()) return std::string_view::npos;
  const void* hit = std::memchr(bytes.data() + from, c, bytes.size() - from);
  return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - bytes.data()) : std::string_view::npos;
}

}  // namespace veltrix::platform

// The stand-in store's parser: never crashes, and whatever it accepts it
// writes back in a form that parses to the same values and writes the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/posix/reg_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace regfile = veltrix::platform::regfile;
  const auto store = regfile::ParseStore(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!store) return 0;
  const std::string written = regfile::WriteStore(*store);
  const auto again = regfile::ParseStore(written);
  if (!again || !(*again == *store)) std::abort();
  if (regfile::WriteStore(*again) != written) std::abort();
  return 0;
}

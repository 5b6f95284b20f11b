// The double's store parser and writer: never crash, and the export text of
// what was read reads back the same, in UTF-8 and in UTF-16.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tests/double/reg_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace regfile = veltrix::platform::regfile;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto store = regfile::ParseStore(input);
  if (!store) return 0;
  const std::string written = regfile::WriteStore(*store);
  const auto again = regfile::ParseStore(written);
  if (!again || !(*again == *store)) std::abort();
  if (regfile::WriteStore(*again) != written) std::abort();

  // The file as the double writes it reads back the same.
  const auto stored = regfile::ParseStore(regfile::StoreBytes(*store));
  if (!stored || !(*stored == *store)) std::abort();
  return 0;
}

// The stand-in store's parser and writer: never crash; what a store's file
// gives, a write keeps, with the one value it changes; and the export text
// of what was read reads back the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/posix/reg_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace regfile = veltrix::platform::regfile;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto store = regfile::ParseStore(input);
  if (!store) return 0;
  const std::string written = regfile::WriteStore(*store);
  const auto again = regfile::ParseStore(written);
  if (!again || !(*again == *store)) std::abort();
  if (regfile::WriteStore(*again) != written) std::abort();

  // A write of one value changes that value and keeps every other.
  auto doc = regfile::ReadDocument(std::string(input));
  if (!doc) std::abort();
  const std::string path = "Software\\Quorvane\\VELTRIX";
  const std::string value("\x61\0\0\0", 4);
  regfile::AddKey(*doc, path);
  regfile::SetValue(*doc, path, "PATH", 1, value);
  const auto after = regfile::ParseStore(regfile::DocumentBytes(*doc));
  auto expected = *store;
  regfile::SetValue(regfile::AddKey(expected, path), "PATH", 1, value);
  if (!after || !(*after == expected)) std::abort();
  const auto found = regfile::FindValue(*doc, path, "path");
  if (!found || found->data != value) std::abort();
  return 0;
}

/*
 * Builds names for temporary files beside a base name and takes them apart again; the parser
 * accepts just the form the builder writes, so both must change together.
 */
#include "platform/unique_name.h"

#include <cstdio>

namespace veltrix::platform {

std::string UniqueName(std::string_view base, unsigned long processId) {
  static unsigned counter = 0;
  // Room for the longest suffix: with a 64-bit long, 1+16+1+8+4 characters and the NUL make 31.
  char suffix[40];
  std::snprintf(suffix, sizeof suffix, ".%lx-%x.tmp", processId, counter++);
  return std::string(base) + suffix;
}

std::string UniqueNamePattern(std::string_view base) { return std::string(base) + ".*.tmp"; }

namespace {
// Hexadecimal digits at the front of `text`, which are taken off.
std::optional<unsigned long> TakeHex(std::string_view& text) {
  unsigned long value = 0;
  std::size_t n = 0;
  // No more digits than the type holds, so the value cannot overflow; a longer run leaves digits
  // behind, which fail the caller's next check.
  for (; n < text.size() && n < 2 * sizeof value; ++n) {
    const char c = text[n];
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) break;
    value = value * 16 + static_cast<unsigned long>(digit);
  }
  if (n == 0) return std::nullopt;
  text.remove_prefix(n);
  return value;
}
}  // namespace

std::optional<unsigned long> UniqueNameProcess(std::string_view name, std::string_view base) {
  if (!name.starts_with(base) || name.size() <= base.size() || name[base.size()] != '.') return std::nullopt;
  std::string_view rest = name.substr(base.size() + 1);
  const std::optional<unsigned long> process = TakeHex(rest);
  if (!process || !rest.starts_with('-')) return std::nullopt;
  rest.remove_prefix(1);
  // With base "a", "a.1f-2.tmp" gives 31, while "a.1f-2.tmp.bak" fails here.
  if (!TakeHex(rest) || rest != ".tmp") return std::nullopt;
  return process;
}

}  // namespace veltrix::platform

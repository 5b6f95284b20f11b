/*
 * Converts between the program's WTF-8 strings and Windows wide strings, copying code units
 * through a u16string, one wchar_t for each char16_t.
 */
#include "platform/windows/text.h"

#include "platform/utf16.h"

namespace veltrix::platform {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows text is UTF-16");

std::wstring Wide(std::string_view utf8) {
  const std::u16string units = Utf16FromWtf8(utf8);
  return std::wstring(units.begin(), units.end());
}

std::string Utf8(std::wstring_view wide) {
  const std::u16string units(wide.begin(), wide.end());
  return Wtf8FromUtf16(units);
}

}  // namespace veltrix::platform

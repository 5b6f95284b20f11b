#pragma once
// WTF-8 inside, UTF-16 at the Win32 edge: a name the system gives comes back
// to it as the same code units, a lone surrogate included (see utf16.h).

#include <string>
#include <string_view>

namespace veltrix::platform {
std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);
}  // namespace veltrix::platform

#pragma once
// Text as the registry keeps it (UTF-16LE bytes) and as the launcher holds it
// (UTF-8). Portable, so both platforms and the store file agree byte for byte.

#include <string>
#include <string_view>

namespace veltrix::platform {

// Ill-formed UTF-8 sequences become U+FFFD.
std::string Utf16leFromUtf8(std::string_view utf8);
// An odd last byte is ignored; unpaired surrogates become U+FFFD.
std::string Utf8FromUtf16le(std::string_view bytes);
// Well-formed UTF-8: shortest forms only, no surrogates, nothing past U+10FFFF.
bool IsWellFormedUtf8(std::string_view text);

}  // namespace veltrix::platform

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

// Names as Windows keeps them: any sequence of 16-bit code units, a surrogate
// without its partner included. Inside they are WTF-8, UTF-8 in which such a
// surrogate has the three-byte form of its own value, so every name comes back
// as the same code units; text that is well-formed UTF-16 is plain UTF-8.
// Ill-formed sequences other than those become U+FFFD, as above; two
// surrogates spelled one after the other give the pair they make.
std::u16string Utf16FromWtf8(std::string_view wtf8);
std::string Wtf8FromUtf16(std::u16string_view units);
// The same with the code units as UTF-16LE bytes (an odd last byte is ignored).
std::string Utf16leFromWtf8(std::string_view wtf8);
std::string Wtf8FromUtf16le(std::string_view bytes);

}  // namespace veltrix::platform

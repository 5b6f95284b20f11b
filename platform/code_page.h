#pragma once
// The system's ANSI code page, in which the editor reads its configuration
// and the hand-off file.

#include <bitset>
#include <optional>
#include <string>
#include <string_view>

namespace veltrix::platform {

// The text in the system's ANSI code page, or nothing when a character
// has no exact form there (no best-fit substitutes); a name's lone surrogate
// has none in any code page.
std::optional<std::string> ToAnsiCodePage(std::string_view text);

// The bytes that begin a character of two bytes in the system's ANSI code
// page (the lead-byte ranges GetCPInfoEx reports); none in a single-byte
// code page or UTF-8.
std::bitset<256> AnsiLeadBytes();

}  // namespace veltrix::platform

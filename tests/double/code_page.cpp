#include "platform/code_page.h"

namespace veltrix::platform {

// The double's ANSI code page is UTF-8, which holds every character.
std::optional<std::string> ToAnsiCodePage(std::string_view text) { return std::string(text); }

std::bitset<256> AnsiLeadBytes() { return {}; }

}  // namespace veltrix::platform

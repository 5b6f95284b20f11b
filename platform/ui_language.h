#pragma once
// The user's display language, and the message tables of the resources.

#include <cstdint>
#include <optional>
#include <string>

namespace veltrix::platform {

// The Windows display language of the user, as a Windows language id
// (0x0407 German, Germany). The test double answers English (0x0409).
std::uint16_t UserInterfaceLanguage();

// Message `id` of the string table in exactly this language (no fallback to
// another), UTF-8; none when the running program has no such table or text.
// The test double holds the English table only.
std::optional<std::string> MessageText(std::uint16_t language, unsigned id);

}  // namespace veltrix::platform

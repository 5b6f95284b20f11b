#pragma once
// Which of the message tables a user reads: the languages the resources hold
// a table for, as Windows language ids.

#include <array>
#include <cstdint>
#include <string>

#include "launcher/failure_message.h"

namespace veltrix {

inline constexpr std::uint16_t kEnglish = 0x0409;

// English, German, French, Spanish, Italian, Portuguese (Brazil), Japanese,
// Chinese (Simplified), Korean, Russian: the language ids of their tables.
inline constexpr std::array<std::uint16_t, 10> kMessageLanguages = {
    0x0409, 0x0407, 0x040C, 0x0C0A, 0x0410, 0x0416, 0x0411, 0x0804, 0x0412, 0x0419};

// The table for a display language: its own where there is one, else the
// one of its primary language (German (Austria) reads German), else English.
std::uint16_t MessageLanguage(std::uint16_t displayLanguage);

// The texts of the table in `language`; a text it lacks comes from English.
Texts TextsIn(std::uint16_t language);

}  // namespace veltrix

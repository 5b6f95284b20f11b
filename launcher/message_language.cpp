/*
 * Picks the message table for a display language, then hands out a lookup that reads that table
 * one text at a time.
 */
#include "launcher/message_language.h"

#include "platform/ui_language.h"

namespace veltrix {

namespace {
// The low ten bits hold the primary language: 0x0C07, German (Austria), and 0x0407 both give
// 0x007.
constexpr std::uint16_t PrimaryOf(std::uint16_t language) { return language & 0x3FF; }
}  // namespace

std::uint16_t MessageLanguage(std::uint16_t displayLanguage) {
  for (const std::uint16_t table : kMessageLanguages) {
    if (table == displayLanguage) return table;
  }
  for (const std::uint16_t table : kMessageLanguages) {
    if (PrimaryOf(table) == PrimaryOf(displayLanguage)) return table;
  }
  return kEnglish;
}

Texts TextsIn(std::uint16_t language) {
  return [language](Text text) {
    const auto id = static_cast<unsigned>(text);
    if (auto found = platform::MessageText(language, id)) return *found;
    // A text that English lacks too comes out empty.
    return platform::MessageText(kEnglish, id).value_or(std::string());
  };
}

}  // namespace veltrix

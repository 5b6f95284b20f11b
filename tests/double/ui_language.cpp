#include "platform/ui_language.h"

#include <map>

namespace veltrix::platform {

namespace {
constexpr std::uint16_t kEnglish = 0x0409;

// Made by the build from the English string table of the resources.
const std::map<unsigned, std::string>& EnglishTable() {
  static const std::map<unsigned, std::string> table{
#include "english_messages.inc"
  };
  return table;
}
}  // namespace

std::uint16_t UserInterfaceLanguage() { return kEnglish; }

std::optional<std::string> MessageText(std::uint16_t language, unsigned id) {
  if (language != kEnglish) return std::nullopt;
  const auto found = EnglishTable().find(id);
  if (found == EnglishTable().end()) return std::nullopt;
  return found->second;
}

}  // namespace veltrix::platform

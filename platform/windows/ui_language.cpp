#include "platform/ui_language.h"

#include <windows.h>

#include "platform/windows/text.h"

namespace veltrix::platform {

std::uint16_t UserInterfaceLanguage() { return GetUserDefaultUILanguage(); }

std::optional<std::string> MessageText(std::uint16_t language, unsigned id) {
  // A string table is kept in blocks of 16, each text counted by its length;
  // the block is looked up in this language only, never the loader's choice.
  const HMODULE self = GetModuleHandleW(nullptr);
  const HRSRC found = FindResourceExW(self, RT_STRING, MAKEINTRESOURCEW(id / 16 + 1), language);
  if (!found) return std::nullopt;
  const HGLOBAL loaded = LoadResource(self, found);
  const auto* at = static_cast<const wchar_t*>(loaded ? LockResource(loaded) : nullptr);
  if (!at) return std::nullopt;
  const wchar_t* const end = at + SizeofResource(self, found) / sizeof(wchar_t);
  for (unsigned skip = id % 16; skip > 0 && at < end; --skip) at += 1 + *at;
  if (at >= end || *at == 0 || end - (at + 1) < *at) return std::nullopt;
  return Utf8(std::wstring_view(at + 1, *at));
}

}  // namespace veltrix::platform

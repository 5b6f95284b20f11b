#include "platform/code_page.h"

#include <windows.h>

#include "platform/utf16.h"
#include "platform/windows/text.h"

namespace veltrix::platform {

std::optional<std::string> ToAnsiCodePage(std::string_view text) {
  // A lone surrogate has no form in any code page, UTF-8 included.
  if (!IsWellFormedUtf8(text)) return std::nullopt;
  const std::wstring wide = Wide(text);
  if (wide.empty()) return std::string();
  const UINT page = GetACP();
  if (page == CP_UTF8) return std::string(text);
  BOOL usedDefault = FALSE;
  const int n = WideCharToMultiByte(page, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                                    nullptr, 0, nullptr, &usedDefault);
  if (n == 0 || usedDefault) return std::nullopt;
  std::string ansi(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(page, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), ansi.data(), n,
                      nullptr, &usedDefault);
  if (usedDefault) return std::nullopt;
  return ansi;
}

std::bitset<256> AnsiLeadBytes() {
  std::bitset<256> lead;
  CPINFOEXW info{};
  if (!GetCPInfoExW(CP_ACP, 0, &info)) return lead;
  // Pairs of first and last byte, ended by a pair of zeros.
  for (int i = 0; i + 1 < MAX_LEADBYTES && (info.LeadByte[i] || info.LeadByte[i + 1]); i += 2) {
    for (unsigned b = info.LeadByte[i]; b <= info.LeadByte[i + 1]; ++b) lead.set(b);
  }
  return lead;
}

}  // namespace veltrix::platform

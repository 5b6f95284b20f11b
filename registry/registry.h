#pragma once
// Values under the current user's registry hive. A read always yields text
// (empty when anything fails); a write of text creates its key first and is
// silent when it cannot be made.
//
// Never include this after <windows.h>: its REG_SZ, REG_DWORD and
// HKEY_CURRENT_USER macros would replace the names below.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace veltrix {

enum class RegistryValueKind : std::uint32_t { REG_SZ = 1, REG_DWORD = 4 };

using RegistryRoot = std::uintptr_t;
inline constexpr RegistryRoot HKEY_CURRENT_USER = 0x80000001u;

// Empty, a text, or a signed 32-bit number.
using RegistryValue = std::variant<std::monostate, std::string, std::int32_t>;
// Empty gives "", a number its decimal digits ("-" first when negative).
std::string ValueText(const RegistryValue& value);

// 0 is success, -1 an unsupported kind, anything else the system's code.
using RegistryStatus = std::int32_t;

// An open key; the platform's handle.
using RegistryKey = std::uintptr_t;

void EnsureUserKey(std::string_view keyPath, RegistryRoot root);
void PutUserValue(std::string_view keyPath, std::string_view valueName, const RegistryValue& value,
                  RegistryValueKind kind);
std::string ReadUserValue(std::string_view keyPath, std::string_view valueName);
// REG_SZ stores the value's text with its NUL; REG_DWORD a number, or a text
// of decimal digits (anything else throws std::invalid_argument); any other
// kind stores nothing and gives 0.
RegistryStatus StoreValue(RegistryKey key, std::string_view valueName, RegistryValueKind kind,
                          const RegistryValue& value);
// Leaves the value as it was when the value is missing or of another kind.
RegistryStatus FetchValue(RegistryKey key, std::string_view valueName, RegistryValue& value);
void SaveUserString(std::string_view keyPath, std::string_view valueName, std::string_view text);

}  // namespace veltrix

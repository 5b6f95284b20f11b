#pragma once
// Values under the current user's registry hive. A read always yields text
// (empty when anything fails); a write of text creates its key first and is
// silent when it cannot be made.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "platform/registry.h"

// The system's key handle type, as <windows.h> declares it.
struct HKEY__;

namespace veltrix {

// A value kind is its number, and a root its handle, whichever names them:
// REG_SZ, REG_DWORD and HKEY_CURRENT_USER below, or the macros of the same
// names where <windows.h> is included too (which then stand in their place).
struct RegistryValueKind {
  std::uint32_t code;
  constexpr RegistryValueKind(std::uint32_t kindCode) : code(kindCode) {}
  bool operator==(const RegistryValueKind&) const = default;
};

struct RegistryRoot {
  std::uintptr_t handle;
  constexpr RegistryRoot(std::uintptr_t rootHandle) : handle(rootHandle) {}
  RegistryRoot(HKEY__* rootHandle) : handle(reinterpret_cast<std::uintptr_t>(rootHandle)) {}
};

#pragma push_macro("REG_SZ")
#pragma push_macro("REG_DWORD")
#pragma push_macro("HKEY_CURRENT_USER")
#undef REG_SZ
#undef REG_DWORD
#undef HKEY_CURRENT_USER
inline constexpr RegistryValueKind REG_SZ{1};
inline constexpr RegistryValueKind REG_DWORD{4};
inline constexpr RegistryRoot HKEY_CURRENT_USER{0x80000001u};
#pragma pop_macro("HKEY_CURRENT_USER")
#pragma pop_macro("REG_DWORD")
#pragma pop_macro("REG_SZ")

// Empty, a text, or a signed 32-bit number.
using RegistryValue = std::variant<std::monostate, std::string, std::int32_t>;
// Empty gives "", a number its decimal digits ("-" first when negative).
std::string ValueText(const RegistryValue& value);

// 0 is success, -1 an unsupported kind, anything else the system's code.
using RegistryStatus = std::int32_t;


void EnsureUserKey(std::string_view keyPath, RegistryRoot root);
void PutUserValue(std::string_view keyPath, std::string_view valueName, const RegistryValue& value,
                  RegistryValueKind kind);
std::string ReadUserValue(std::string_view keyPath, std::string_view valueName);
// REG_SZ stores the value's text with its NUL; REG_DWORD a number, or a text
// of decimal digits (anything else throws std::invalid_argument); any other
// kind stores nothing and gives 0.
RegistryStatus StoreValue(const platform::RegKey& key, std::string_view valueName, RegistryValueKind kind,
                          const RegistryValue& value);
// Leaves the value as it was when the value is missing or of another kind.
RegistryStatus FetchValue(const platform::RegKey& key, std::string_view valueName, RegistryValue& value);
void SaveUserString(std::string_view keyPath, std::string_view valueName, std::string_view text);

}  // namespace veltrix

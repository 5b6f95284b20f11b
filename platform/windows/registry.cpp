#include "platform/registry.h"

#include <windows.h>

#include "platform/windows/text.h"

namespace veltrix::platform {

namespace {
// The predefined roots are sign-extended handle values; the portable constant
// holds only the low 32 bits.
HKEY Hkey(RegHandle key) {
  if (key == kRegCurrentUser) return HKEY_CURRENT_USER;
  return reinterpret_cast<HKEY>(key);
}

REGSAM Rights(KeyAccess access) {
  switch (access) {
    case KeyAccess::Read: return KEY_QUERY_VALUE;
    case KeyAccess::Write: return KEY_SET_VALUE;
    case KeyAccess::ReadWrite: return KEY_QUERY_VALUE | KEY_SET_VALUE;
    case KeyAccess::Full: break;
  }
  // KEY_ALL_ACCESS less the rights over the key's own security and deletion.
  return KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY |
         KEY_CREATE_LINK;
}
}  // namespace

RegKey CreateRegistryKey(RegHandle parent, std::string_view subKey, KeyAccess access) {
  HKEY opened = nullptr;
  DWORD disposition = 0;
  const LONG status = RegCreateKeyExW(Hkey(parent), Wide(subKey).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                      Rights(access), nullptr, &opened, &disposition);
  return RegKey(status, reinterpret_cast<RegHandle>(opened));
}

RegKey OpenRegistryKey(RegHandle parent, std::string_view subKey, KeyAccess access) {
  HKEY opened = nullptr;
  const LONG status = RegOpenKeyExW(Hkey(parent), Wide(subKey).c_str(), 0, Rights(access), &opened);
  return RegKey(status, reinterpret_cast<RegHandle>(opened));
}

RegStatus QueryRegistryValue(RegHandle key, std::string_view name, std::uint32_t& kind, char* data,
                             std::uint32_t& size) {
  DWORD type = 0;
  // In: the room at data in bytes. Out: the bytes the value takes, so 4 bytes of room for a
  // 10-byte value gives ERROR_MORE_DATA and size 10.
  DWORD bytes = size;
  const LONG status =
      RegQueryValueExW(Hkey(key), Wide(name).c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data), &bytes);
  kind = type;
  size = bytes;
  return status;
}

RegStatus SetRegistryValue(RegHandle key, std::string_view name, std::uint32_t kind, std::string_view data) {
  // Only the name is converted; data is stored byte for byte, so text must arrive as UTF-16 with
  // its NUL counted.
  return RegSetValueExW(Hkey(key), Wide(name).c_str(), 0, kind, reinterpret_cast<const BYTE*>(data.data()),
                        static_cast<DWORD>(data.size()));
}

RegStatus CloseRegistryKey(RegHandle key) { return RegCloseKey(Hkey(key)); }

}  // namespace veltrix::platform

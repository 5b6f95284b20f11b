// Test-only: writes a key of the current user's registry and every key below
// it to a file in the export format, every value as hex(kind) bytes, so that
// values of any kind and size (a text with a line end in it, an odd length)
// come out exactly as the registry holds them. A missing key gives the header
// alone. Several keys go to the one file, so one start of Wine dumps them all.
//   regdump.exe <key path below HKEY_CURRENT_USER>... <output file>

#include <windows.h>

#include <string>
#include <vector>

#include "platform/windows/text.h"

namespace {
void Dump(HKEY parent, const std::wstring& path, std::string& out) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(parent, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  out += "[HKEY_CURRENT_USER\\";
  out += veltrix::platform::Utf8(path);
  out += "]\r\n";
  for (DWORD i = 0;; ++i) {
    std::vector<wchar_t> name(16384);
    DWORD nameLength = static_cast<DWORD>(name.size());
    DWORD kind = 0;
    DWORD size = 0;
    if (RegEnumValueW(key, i, name.data(), &nameLength, nullptr, &kind, nullptr, &size) != ERROR_SUCCESS) break;
    std::vector<BYTE> data(size + 1);
    nameLength = static_cast<DWORD>(name.size());
    if (RegEnumValueW(key, i, name.data(), &nameLength, nullptr, &kind, data.data(), &size) != ERROR_SUCCESS) break;
    const std::wstring valueName(name.data(), nameLength);
    if (valueName.empty()) {
      out += '@';
    } else {
      out += '"';
      out += veltrix::platform::Utf8(valueName);
      out += '"';
    }
    char prefix[32];
    wsprintfA(prefix, "=hex(%lx):", static_cast<unsigned long>(kind));
    out += prefix;
    for (DWORD b = 0; b < size; ++b) {
      char hex[4];
      wsprintfA(hex, b + 1 < size ? "%02x," : "%02x", data[b]);
      out += hex;
    }
    out += "\r\n";
  }
  std::vector<std::wstring> subkeys;
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD length = 256;
    if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    subkeys.emplace_back(name, length);
  }
  RegCloseKey(key);
  for (const auto& sub : subkeys) Dump(parent, path + L"\\" + sub, out);
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 120;
  std::string out = "Windows Registry Editor Version 5.00\r\n\r\n";
  for (int i = 1; i + 1 < argc; ++i) Dump(HKEY_CURRENT_USER, argv[i], out);
  HANDLE file = CreateFileW(argv[argc - 1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 121;
  DWORD written = 0;
  const BOOL ok = WriteFile(file, out.data(), static_cast<DWORD>(out.size()), &written, nullptr);
  CloseHandle(file);
  return ok ? 0 : 122;
}

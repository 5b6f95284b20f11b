// Test-only: sets keys of the current user's registry exactly, in one start of
// Wine: "reg import" ends every text value with a NUL it may not have had.
// Reads a file (UTF-8) of lines:
//   -<key path>                         removes the key and all below it
//   +<key path>                         makes the key; the values that follow go there
//   =<name, hex> <kind> <data, hex>     a value, its bytes as given
//   regset.exe <file>

#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/windows/text.h"

namespace {
std::string Unhex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 120;
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) return 121;
  HKEY key = nullptr;
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    const std::string rest = line.substr(1);
    if (line[0] == '-') {
      const LONG status = RegDeleteTreeW(HKEY_CURRENT_USER, veltrix::platform::Wide(rest).c_str());
      if (status == ERROR_SUCCESS) RegDeleteKeyW(HKEY_CURRENT_USER, veltrix::platform::Wide(rest).c_str());
      else if (status != ERROR_FILE_NOT_FOUND) return 122;
    } else if (line[0] == '+') {
      if (key) RegCloseKey(key);
      key = nullptr;
      if (RegCreateKeyExW(HKEY_CURRENT_USER, veltrix::platform::Wide(rest).c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                          nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return 123;
      }
    } else if (line[0] == '=' && key) {
      std::istringstream fields(rest);
      std::string name, data;
      DWORD kind = 0;
      fields >> name >> kind >> data;
      if (name == "-") name.clear();
      const std::string bytes = Unhex(data == "-" ? std::string() : data);
      if (RegSetValueExW(key, veltrix::platform::Wide(Unhex(name)).c_str(), 0, kind,
                         reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size())) != ERROR_SUCCESS) {
        return 124;
      }
    } else {
      return 125;
    }
  }
  if (key) RegCloseKey(key);
  return 0;
}

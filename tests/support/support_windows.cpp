#include <windows.h>

#include <filesystem>

#include "platform/windows/text.h"
#include "tests/support/support.h"

namespace veltrix::test {

std::filesystem::path NativePath(std::string_view path) { return platform::Wide(path); }

char Separator() { return '\\'; }

void SetReadOnly(std::string_view path, bool readOnly) {
  const std::wstring wide = platform::Wide(path);
  DWORD attributes = GetFileAttributesW(wide.c_str());
  attributes = readOnly ? (attributes | FILE_ATTRIBUTE_READONLY) : (attributes & ~FILE_ATTRIBUTE_READONLY);
  SetFileAttributesW(wide.c_str(), attributes);
}

bool IsReadOnly(std::string_view path) {
  const DWORD attributes = GetFileAttributesW(platform::Wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

void SetHiddenSystem(std::string_view path) {
  const std::wstring wide = platform::Wide(path);
  SetFileAttributesW(wide.c_str(), GetFileAttributesW(wide.c_str()) | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
}

bool IsHiddenOrSystem(std::string_view path) {
  const DWORD attributes = GetFileAttributesW(platform::Wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
}

}  // namespace veltrix::test

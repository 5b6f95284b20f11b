#include "platform/names.h"

#include <windows.h>

#include <cstdint>

#include "platform/windows/attributes.h"
#include "platform/windows/text.h"

namespace veltrix::platform {

namespace {
bool StartsWith(std::wstring_view text, std::wstring_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// NUL, CON, COM1 and \\.\pipe\x resolve into the device namespace; asking for
// their attributes could open them, so they are turned away first.
bool NamesDevice(const std::wstring& path) {
  const DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return true;
  std::wstring full(n, L'\0');
  const DWORD written = GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
  if (written == 0 || written >= n) return true;
  full.resize(written);
  if (StartsWith(full, L"\\\\.\\")) return true;
  if (StartsWith(full, L"\\\\?\\")) {
    const std::wstring_view rest = std::wstring_view(full).substr(4);
    const bool drive = rest.size() >= 2 && rest[1] == L':';
    return !drive && !StartsWith(rest, L"UNC\\");
  }
  return false;
}
// The attributes of a link are its own; what it points to is asked through a
// handle that reads no data, so nothing that is not a file on disk counts.
std::optional<std::uint64_t> LinkedFileLength(const std::wstring& path) {
  HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool file = GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
                    !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  CloseHandle(h);
  if (!file) return std::nullopt;
  return (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}
}  // namespace

std::optional<std::uint64_t> RegularFileLength(std::string_view path) {
  const std::wstring wide = Wide(path);
  if (wide.empty() || NamesDevice(wide)) return std::nullopt;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return LinkedFileLength(wide);
  if (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) return std::nullopt;
  return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool ResetAttributes(std::string_view path) {
  return SetFileAttributesW(Wide(path).c_str(), FILE_ATTRIBUTE_NORMAL) != 0;
}

// The attributes of a reparse point are its own, not its target's.
Name LookUpName(std::string_view path) {
  const std::wstring wide = Wide(path);
  if (wide.empty()) return {};
  if (NamesDevice(wide)) return {NameKind::Other};
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) return {};
  return NameFromAttributes(data.dwFileAttributes, (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

bool ResetNameAttributes(std::string_view path) {
  const std::wstring wide = Wide(path);
  if (wide.empty() || NamesDevice(wide)) return false;
  // Opened as itself, so a link's own attributes change, never its target's.
  HANDLE h = CreateFileW(wide.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  FILE_BASIC_INFO basic{};  // times of zero stay as they are
  basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  const bool reset = SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic) != 0;
  CloseHandle(h);
  return reset;
}

// Both calls remove a link itself, never its target; only the second takes a
// link to a folder (a junction, a folder symbolic link).
bool RemoveFile(std::string_view path) {
  const std::wstring wide = Wide(path);
  if (DeleteFileW(wide.c_str())) return true;
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  const DWORD folderLink = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & folderLink) == folderLink &&
         RemoveDirectoryW(wide.c_str());
}

std::optional<std::string> LinkTarget(std::string_view path) {
  const std::wstring wide = Wide(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return std::nullopt;
  HANDLE h = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  std::wstring final(MAX_PATH, L'\0');
  DWORD n = GetFinalPathNameByHandleW(h, final.data(), static_cast<DWORD>(final.size()), VOLUME_NAME_DOS);
  if (n >= final.size()) {
    final.resize(n);
    n = GetFinalPathNameByHandleW(h, final.data(), static_cast<DWORD>(final.size()), VOLUME_NAME_DOS);
  }
  CloseHandle(h);
  if (n == 0 || n >= final.size()) return std::nullopt;
  final.resize(n);
  // "\\?\C:\..." and "\\?\UNC\server\..." in their everyday forms.
  if (StartsWith(final, L"\\\\?\\UNC\\")) return Utf8(L"\\" + final.substr(7));
  if (StartsWith(final, L"\\\\?\\")) return Utf8(final.substr(4));
  return Utf8(final);
}

std::optional<std::string> ShortPathName(std::string_view path) {
  const std::wstring wide = Wide(path);
  const DWORD n = GetShortPathNameW(wide.c_str(), nullptr, 0);
  if (n == 0) return std::nullopt;
  std::wstring shortPath(n, L'\0');
  const DWORD written = GetShortPathNameW(wide.c_str(), shortPath.data(), n);
  if (written == 0 || written >= n) return std::nullopt;
  shortPath.resize(written);
  return Utf8(shortPath);
}


}  // namespace veltrix::platform

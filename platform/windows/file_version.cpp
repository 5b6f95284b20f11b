#include "platform/file_version.h"

#include <windows.h>

#include "platform/error.h"
#include "platform/windows/text.h"

namespace veltrix::platform {

namespace {
std::uint64_t Join(DWORD high, DWORD low) { return (static_cast<std::uint64_t>(high) << 32) | low; }

bool Version(HANDLE h, FileVersion& version) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return false;
  version = {info.dwVolumeSerialNumber, Join(info.nFileIndexHigh, info.nFileIndexLow),
             Join(info.nFileSizeHigh, info.nFileSizeLow),
             static_cast<std::int64_t>(Join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime)),
             0};
  return true;
}
}  // namespace

FileVersion VersionOf(File& file) {
  FileVersion version;
  if (!Version(reinterpret_cast<HANDLE>(file.native()), version)) {
    ThrowSystemError(LastError(), "Cannot read", file.path());
  }
  return version;
}

// A handle that reads no data and shares everything, so that it stands in no
// one's way, not even a process that holds the file without sharing it.
std::optional<FileVersion> VersionAt(std::string_view path) {
  HANDLE h = CreateFileW(Wide(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  FileVersion version;
  const bool known = Version(h, version);
  CloseHandle(h);
  if (!known) return std::nullopt;
  return version;
}

}  // namespace veltrix::platform

/*
 * Describes a file's state by device, inode, size, and modification and change times, taken from
 * an open file or from a path through the same Version helper.
 */
#include "platform/file_version.h"

#include <sys/stat.h>

#include "platform/error.h"
#include "tests/double/host_path.h"

namespace veltrix::platform {

namespace {
std::int64_t Nanoseconds(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

FileVersion Version(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::uint64_t>(st.st_size), Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim)};
}
}  // namespace

// Failure throws here, whereas VersionAt gives none.
FileVersion VersionOf(File& file) {
  struct stat st {};
  if (::fstat(static_cast<int>(file.native()), &st) != 0) ThrowSystemError(LastError(), "Cannot read", file.path());
  return Version(st);
}

std::optional<FileVersion> VersionAt(std::string_view path) {
  struct stat st {};
  // stat follows links, so a link gives its target's version.
  if (::stat(HostPath(path).c_str(), &st) != 0) return std::nullopt;
  return Version(st);
}

}  // namespace veltrix::platform

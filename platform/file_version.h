#pragma once
// Which version of a file a name or an open file stands for: another process
// that replaces the file or writes to it gives it another.

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/files.h"

namespace veltrix::platform {

// What the system keeps of a file that changes with every replace or write:
// its volume and id, its length and its last-write time (POSIX also its
// status-change time), to the system's precision.
struct FileVersion {
  std::uint64_t volume = 0;
  std::uint64_t id = 0;
  std::uint64_t length = 0;
  std::int64_t written = 0;
  std::int64_t changed = 0;
  bool operator==(const FileVersion&) const = default;
};

// Throws std::system_error naming the file.
FileVersion VersionOf(File& file);
// The file the name stands for now, through a link; nothing when it cannot
// be asked (missing, or not to be opened).
std::optional<FileVersion> VersionAt(std::string_view path);

}  // namespace veltrix::platform

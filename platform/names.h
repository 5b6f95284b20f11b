#pragma once
// Names in the file system: what they are, their attributes, their removal,
// and the other forms of a path.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veltrix::platform {

// Length of a regular file, reached through a link when the path is one.
// Missing paths, folders and devices give nothing; no data is read and
// nothing is changed, so a FIFO or a device never blocks.
std::optional<std::uint64_t> RegularFileLength(std::string_view path);

// Clears read-only, hidden and system.
bool ResetAttributes(std::string_view path);

// What a name is itself: a link there (any reparse point) is one of the
// others, never followed. Nothing is opened.
enum class NameKind { Missing, File, Folder, Other };
struct Name {
  NameKind kind = NameKind::Missing;
  std::uint64_t length = 0;  // of a file
};
Name LookUpName(std::string_view path);

// ResetAttributes on the name itself: what a link points to is never changed.
bool ResetNameAttributes(std::string_view path);

// Removes the name itself: a link of any kind, also one to a folder, goes as
// the link and what it points to stays. A folder is never removed.
bool RemoveFile(std::string_view path);

// The file that `path` names in the end when it is a symbolic link or
// another name-surrogate reparse point; nothing when it is not a link or
// its links cannot be followed.
std::optional<std::string> LinkTarget(std::string_view path);

// The short (8.3) form of an existing path, when the volume provides one.
std::optional<std::string> ShortPathName(std::string_view path);

}  // namespace veltrix::platform

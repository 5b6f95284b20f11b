#pragma once
// What the Windows shell is handed to start a program. The shell takes no
// path longer than MAX_PATH, and some shells expand %NAME% in the program's
// name although they are not asked to. Plain, so that every case is tested,
// also those that the shell at hand never shows.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace veltrix::platform {

// In UTF-16 units: the longest program path the shell takes (MAX_PATH less
// its NUL), and the longest folder to start in (room left for the "\" the
// system appends).
inline constexpr std::size_t kShellLongestPath = 259;
inline constexpr std::size_t kShellLongestFolder = 258;

// The 8.3 form of an existing path, when its volume has one.
using ShortFormOf = std::function<std::optional<std::string>(const std::string& path)>;

struct ShellProgram {
  std::string file;                   // the program as the shell is handed it, quoted: the one place quotes are added
  std::optional<std::string> folder;  // the 8.3 name to start in, when the folder's own is too long
};

// The form of `program` (a full path) to hand the shell for a start in
// `folder`: as it stands when it fits and holds no "%", else its 8.3 form,
// else its name relative to the folder; one with "%" as it stands only when
// there is no other, since the request asks for no expansion. None when no
// form of the program or of the folder is short enough. Short forms are asked
// for only when the names as they stand will not do.
std::optional<ShellProgram> ShellProgramFor(const std::string& program, const std::string& folder,
                                            const ShortFormOf& shortFormOf);

}  // namespace veltrix::platform

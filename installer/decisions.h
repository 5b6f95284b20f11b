#pragma once
// What the package's steps decide, apart from the Windows Installer and the
// file system they act on, so that each rule can be tried on its own.

#include <optional>
#include <string>
#include <string_view>

namespace veltrix::installer {

// Whether the configuration found before an upgrade or a repair is the
// user's and goes aside, to be put back over the new one: it is, unless it
// is byte for byte the one the package recorded installing. `digest` is its
// SHA-256 in hex (nullopt when there is no configuration, "" when it could
// not be read); `recorded` what the package wrote ("" for none: laid out by
// hand, or by a package that recorded none).
bool KeepsConfiguration(const std::optional<std::string>& digest, std::string_view recorded);

// Whether a kept configuration goes back over the one now in place.
bool RestoresConfiguration(bool kept);

// What the removal knows of the launcher's "PATH" record.
struct RecordedPath {
  std::string path;                // as the launcher recorded it
  std::optional<bool> sameFolder;  // its folder is this installation's, when both could be opened
};

// Whether "PATH" names this installation's veltrix.exe, by any spelling of
// it (8.3 names, case, separators, a link to the folder), also when that file
// is already gone: its folder is compared, which is still there before the
// removal. Another copy's record is not ours to take.
bool NamesThisInstallation(const RecordedPath& record, std::string_view folder);

// Whether a name in lib\ is a temporary the launcher left beside its
// configuration, by the launcher's own naming.
bool IsLauncherLeftover(std::string_view name);

// The user-facing reason an upgrade or repair stops before any change while
// the editor holds its configuration open.
std::string ConfigurationInUseMessage(std::string_view configuration);

}  // namespace veltrix::installer

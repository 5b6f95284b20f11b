#pragma once
// The package's steps on an installation folder (UTF-8, no trailing "\")
// and the per-user settings key named by `key` (below HKEY_CURRENT_USER).
// Each throws platform::SystemError for what it could not do.

#include <string>
#include <string_view>

#include "environment/install_layout.h"

namespace veltrix::installer {

// The launcher's key, and what the package records in it.
inline const std::string kSettingsKey(layout::kSettingsKey);
inline constexpr char kRecordedConfiguration[] = "InstalledConfigurationSHA256";

// Whether another program (the editor) holds lib\veltrix.cfg open so that it
// cannot be replaced or removed now.
bool ConfigurationHeld(const std::string& folder);

// Before an older installation goes: a configuration that is the user's is
// copied aside, to lib\veltrix.cfg.kept. Answers whether it was.
bool KeepConfiguration(const std::string& folder, const std::string& key);

// Once the new files are in place: a kept configuration goes back over the
// new one. Answers whether it did.
bool RestoreConfiguration(const std::string& folder);

// Before a removal: what the launcher made that no table can name (its
// hand-off file and temporaries, read-only or not) and its "PATH" record
// when that names this installation. A file still held open stays, and is
// reported after the rest is done.
void RemoveLauncherFiles(const std::string& folder, const std::string& key);

// SHA-256 of a file's bytes in lower-case hex; "" when it cannot be read.
std::string FileSha256(const std::string& path);

}  // namespace veltrix::installer

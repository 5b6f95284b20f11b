#pragma once
// What the editor needs in place before it starts: the launcher's own path
// recorded for the user, and the configuration naming the renderer where the
// renderer says it is installed.

#include <string>
#include <string_view>

#include "environment/configuration.h"

namespace veltrix {

// Runs once per start, after the working directory is the install folder.
void PrepareEnvironment(std::string_view installFolder, std::string_view exeName);

// The launcher's own full path, from its folder and its name without ".exe".
std::string LauncherPath(std::string_view installFolder, std::string_view exeName);

// Records the launcher's full path the first time it runs for a user.
void RecordInstallPath(std::string_view installFolder, std::string_view exeName);
// Points the configuration's renderer lines at the renderer's executable.
void SyncRendererPath(const Configuration& configuration);

}  // namespace veltrix

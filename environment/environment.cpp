/*
 * Records the launcher's path in the user's registry, then resolves the configuration's link once,
 * so that the cleanup and the renderer line rewrite work on the same file.
 */
#include "environment/environment.h"

#include "environment/configuration.h"
#include "environment/install_layout.h"
#include "registry/registry.h"

namespace veltrix {

namespace {
using layout::kInstallPathValue;
using layout::kRendererHomeValue;
using layout::kRendererKey;
using layout::kSettingsKey;
}  // namespace

std::string LauncherPath(std::string_view installFolder, std::string_view exeName) {
  // The separator is added unconditionally: "C:\V" and "veltrix" give "C:\V\veltrix.exe".
  return std::string(installFolder) + "\\" + std::string(exeName) + ".exe";
}

void RecordInstallPath(std::string_view installFolder, std::string_view exeName) {
  // Any non-empty value stays, even one that names another folder.
  if (!ReadUserValue(kSettingsKey, kInstallPathValue).empty()) return;
  SaveUserString(kSettingsKey, kInstallPathValue, LauncherPath(installFolder, exeName));
}

void SyncRendererPath(const Configuration& configuration) {
  const std::string home = ReadUserValue(kRendererKey, kRendererHomeValue);
  // The renderer's executable, as the configuration is to name it.
  const std::optional<std::string> rendererPath = RendererLineFor(home);
  // Without a usable line the configuration keeps the ones it has.
  if (!rendererPath) return;
  SyncConfiguration(configuration, *rendererPath);
}

void PrepareEnvironment(std::string_view installFolder, std::string_view exeName) {
  RecordInstallPath(installFolder, exeName);
  // A throw here leaves the path recorded but skips both cleanup and rewrite.
  const Configuration configuration = ConfigurationAt(ConfigurationPath(installFolder));
  // Whatever the renderer says, and before this start makes more.
  RemoveConfigurationLeftovers(configuration);
  SyncRendererPath(configuration);
}

}  // namespace veltrix

#include "environment/environment.h"

#include "environment/configuration.h"
#include "platform/process.h"
#include "registry/registry.h"

namespace veltrix {

namespace {
constexpr std::string_view kSettingsKey = "Software\\Quorvane\\VELTRIX";
constexpr std::string_view kInstallPathValue = "PATH";
constexpr std::string_view kRendererKey = "Software\\POV-Ray\\CurrentVersion\\Windows";
constexpr std::string_view kRendererHomeValue = "Home";
}  // namespace

void RecordInstallPath() {
  if (!ReadUserValue(kSettingsKey, kInstallPathValue).empty()) return;
  SaveUserString(kSettingsKey, kInstallPathValue, platform::InstallFolder() + "\\" + platform::ExeName() + ".exe");
}

void SyncRendererPath() {
  const std::string home = ReadUserValue(kRendererKey, kRendererHomeValue);
  // The renderer's executable, as the configuration is to name it.
  const std::optional<std::string> rendererPath = RendererLineFor(home);
  if (!rendererPath) return;
  SyncConfiguration(ConfigurationPath(platform::InstallFolder()), *rendererPath);
}

void PrepareEnvironment() {
  RecordInstallPath();
  SyncRendererPath();
}

}  // namespace veltrix

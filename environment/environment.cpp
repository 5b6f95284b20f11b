#include "environment/environment.h"

#include "environment/configuration.h"
#include "platform/process.h"
#include "registry/registry.h"

namespace veltrix {

std::string RendererPath;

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
  const std::optional<std::string> line = RendererLineFor(home);
  if (!line) return;
  RendererPath = RendererPathFor(home);
  SyncConfiguration(ConfigurationPath(platform::InstallFolder()), *line);
}

void PrepareEnvironment() {
  RecordInstallPath();
  SyncRendererPath();
}

}  // namespace veltrix

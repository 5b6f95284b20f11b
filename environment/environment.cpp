#include "environment/environment.h"

#include "environment/configuration.h"
#include "registry/registry.h"

namespace veltrix {

std::string RendererPath;

namespace {
constexpr std::string_view kSettingsKey = "Software\\Quorvane\\VELTRIX";
constexpr std::string_view kInstallPathValue = "PATH";
constexpr std::string_view kRendererKey = "Software\\POV-Ray\\CurrentVersion\\Windows";
constexpr std::string_view kRendererHomeValue = "Home";
}  // namespace

void RecordInstallPath(std::string_view installFolder, std::string_view exeName) {
  if (!ReadUserValue(kSettingsKey, kInstallPathValue).empty()) return;
  SaveUserString(kSettingsKey, kInstallPathValue, std::string(installFolder) + "\\" + std::string(exeName) + ".exe");
}

void SyncRendererPath(std::string_view installFolder) {
  const std::string home = ReadUserValue(kRendererKey, kRendererHomeValue);
  const std::optional<std::string> line = RendererLineFor(home);
  if (!line) return;
  RendererPath = RendererPathFor(home);
  SyncConfiguration(ConfigurationPath(installFolder), *line);
}

void PrepareEnvironment(std::string_view installFolder, std::string_view exeName) {
  RecordInstallPath(installFolder, exeName);
  SyncRendererPath(installFolder);
}

}  // namespace veltrix

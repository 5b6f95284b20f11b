#pragma once
// Where an installation keeps what the launcher uses, and where the renderer
// is found: named once, for the launcher, the installer's steps and the
// tests. A plain header that needs nothing but the standard library, so that
// any program can take it. Paths below a folder are relative and written as
// Windows writes them; every name is ASCII, so a wide copy is the same
// characters one by one.

#include <string>
#include <string_view>

namespace veltrix::layout {

// The launcher's program, as the installation places it.
inline constexpr std::string_view kLauncherProgram = "veltrix.exe";

// Below the install folder.
inline constexpr std::string_view kHandOff = "a.tmp";
inline constexpr std::string_view kConfiguration = "lib\\veltrix.cfg";
inline constexpr std::string_view kRuntime = "lib\\jre\\bin\\javaw.exe";
// What the runtime is started with, with the blank after its last word; the
// working folder is the install folder.
inline constexpr std::string_view kRuntimeParameters = "-cp lib\\jre\\lib\\jvm.lib VELTRIX3 ";

// A path below a folder: the folder, "\", then the relative path.
inline std::string Below(std::string_view folder, std::string_view relative) {
  std::string path(folder);
  path += '\\';
  path += relative;
  return path;
}

// Below the folder the renderer says it is installed in.
inline constexpr std::string_view kRenderer = "bin\\pvengine.exe";
// The renderer's file name, by which a configuration line names it.
inline constexpr std::string_view kRendererName = kRenderer.substr(kRenderer.rfind('\\') + 1);

// Keys and values below HKEY_CURRENT_USER.
inline constexpr std::string_view kSettingsKey = "Software\\Quorvane\\VELTRIX";
// The launcher's full path, recorded the first time it runs for the user.
inline constexpr std::string_view kInstallPathValue = "PATH";
inline constexpr std::string_view kRendererKey = "Software\\POV-Ray\\CurrentVersion\\Windows";
// The renderer's install folder.
inline constexpr std::string_view kRendererHomeValue = "Home";

}  // namespace veltrix::layout

// The package's steps that its tables cannot say, as custom actions of a DLL
// in its Binary table, run at once where they are scheduled, as the user who
// installs. Each takes the installation folder from INSTALLFOLDER and writes
// what it did, or why it failed, to the installer's log.
//   CheckConfiguration  before anything changes in an upgrade or repair: the
//                       run fails, saying why, while the editor holds the
//                       configuration open (it could be neither kept nor
//                       replaced, and would come back only after a restart)
//   KeepConfiguration   before an older installation is removed: a
//                       configuration changed since it was installed is
//                       copied aside, to lib\veltrix.cfg.kept
//   RestoreConfiguration once the new files are in place: the kept
//                       configuration goes back over the new one
//   RemoveLauncherFiles before a removal: what the launcher made that the
//                       tables cannot name. A kept configuration stays:
//                       Wine's msiexec removes the older installation of an
//                       upgrade without saying it is one (no
//                       UPGRADINGPRODUCTCODE), between keep and restore.

#include <windows.h>
#include <msi.h>
#include <msiquery.h>

#include <exception>
#include <string>

#include "installer/decisions.h"
#include "installer/steps.h"
#include "platform/windows/text.h"

namespace {
namespace steps = veltrix::installer;
using veltrix::platform::Wide;

// The folder without its trailing "\".
std::string Folder(MSIHANDLE install) {
  DWORD size = 0;
  wchar_t none[1] = L"";
  MsiGetPropertyW(install, L"INSTALLFOLDER", none, &size);
  std::wstring value(size + 1, L'\0');
  size = static_cast<DWORD>(value.size());
  if (MsiGetPropertyW(install, L"INSTALLFOLDER", value.data(), &size) != ERROR_SUCCESS) return {};
  value.resize(size);
  while (value.size() > 3 && value.back() == L'\\') value.pop_back();
  return veltrix::platform::Utf8(value);
}

// A message of the given kind, its text taken as it stands (a "[" in a path
// is no property).
void Say(MSIHANDLE install, INSTALLMESSAGE kind, const std::string& text) {
  MSIHANDLE record = MsiCreateRecord(1);
  MsiRecordSetStringW(record, 0, L"[1]");
  MsiRecordSetStringW(record, 1, Wide(text).c_str());
  MsiProcessMessage(install, kind, record);
  MsiCloseHandle(record);
}

template <typename Step>
UINT Run(MSIHANDLE install, const char* name, Step step) {
  const std::string folder = Folder(install);
  if (folder.empty()) {
    Say(install, INSTALLMESSAGE_INFO, std::string(name) + ": no INSTALLFOLDER");
    return ERROR_INSTALL_FAILURE;
  }
  try {
    Say(install, INSTALLMESSAGE_INFO, std::string(name) + ": " + step(folder));
    return ERROR_SUCCESS;
  } catch (const std::exception& e) {
    Say(install, INSTALLMESSAGE_INFO, std::string(name) + " failed: " + e.what());
    return ERROR_INSTALL_FAILURE;
  }
}
}  // namespace

extern "C" __declspec(dllexport) UINT __stdcall CheckConfiguration(MSIHANDLE install) {
  const std::string folder = Folder(install);
  if (folder.empty() || !steps::ConfigurationHeld(folder)) return ERROR_SUCCESS;
  Say(install, static_cast<INSTALLMESSAGE>(INSTALLMESSAGE_ERROR | MB_OK | MB_ICONERROR),
      steps::ConfigurationInUseMessage(veltrix::layout::Below(folder, veltrix::layout::kConfiguration)));
  return ERROR_INSTALL_FAILURE;
}

extern "C" __declspec(dllexport) UINT __stdcall KeepConfiguration(MSIHANDLE install) {
  return Run(install, "KeepConfiguration", [](const std::string& folder) -> std::string {
    return steps::KeepConfiguration(folder, steps::kSettingsKey) ? "kept aside as lib\\veltrix.cfg.kept" : "nothing to keep";
  });
}

extern "C" __declspec(dllexport) UINT __stdcall RestoreConfiguration(MSIHANDLE install) {
  return Run(install, "RestoreConfiguration", [](const std::string& folder) -> std::string {
    return steps::RestoreConfiguration(folder) ? "the kept configuration is back" : "nothing kept";
  });
}

extern "C" __declspec(dllexport) UINT __stdcall RemoveLauncherFiles(MSIHANDLE install) {
  return Run(install, "RemoveLauncherFiles", [](const std::string& folder) -> std::string {
    steps::RemoveLauncherFiles(folder, steps::kSettingsKey);
    return "done";
  });
}

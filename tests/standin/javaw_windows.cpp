// Test-only stand-in for the private Java runtime: records its raw command
// line, its working directory (UTF-8, by its long name) and the show command
// it was started with, then ends.

#include <windows.h>

#include <string>

#include "platform/windows/text.h"

using veltrix::platform::Utf8;

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  wchar_t record[4096];
  const DWORD n = GetEnvironmentVariableW(L"VELTRIX_STANDIN_RECORD", record, 4096);
  if (n == 0 || n >= 4096) return 0;
  wchar_t cwd[4096];
  DWORD cwdLength = GetCurrentDirectoryW(4096, cwd);
  if (cwdLength >= 4096) cwdLength = 0;
  // The folder by its long name: one started in by its 8.3 name is the same.
  wchar_t longCwd[4096];
  const DWORD longLength = cwdLength ? GetLongPathNameW(cwd, longCwd, 4096) : 0;
  const std::wstring_view folder =
      longLength && longLength < 4096 ? std::wstring_view(longCwd, longLength) : std::wstring_view(cwd, cwdLength);
  std::string text = "cwd=" + Utf8(folder) + "\n";
  text += "cmdline=" + Utf8(GetCommandLineW()) + "\n";
  // The show command it was started with, as its start-up information carries it.
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  GetStartupInfoW(&startup);
  text += "show=" + (startup.dwFlags & STARTF_USESHOWWINDOW ? std::to_string(startup.wShowWindow) : std::string("none")) + "\n";
  // Written aside and renamed, so a reader never sees half a record.
  const std::wstring partial = std::wstring(record) + L".partial";
  HANDLE out = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(out);
  return MoveFileExW(partial.c_str(), record, MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}

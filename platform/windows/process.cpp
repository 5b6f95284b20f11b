#include "platform/process.h"

#include <windows.h>
// After <windows.h>, which it builds on.
#include <shellapi.h>

#include "platform/error.h"
#include "platform/windows/command_line.h"
#include "platform/windows/text.h"

namespace veltrix::platform {

namespace {
std::wstring ExecutablePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) ThrowSystemError(LastError(), "Cannot find", "the launcher's own executable");
    if (n < buffer.size()) {
      buffer.resize(n);
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::string_view Unquoted(std::string_view text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return text.substr(1, text.size() - 2);
  return text;
}

// ShellExecute answers with its own small codes; most are Win32 codes already.
int ShellErrorCode(INT_PTR answer) {
  switch (answer) {
    case 0: return ERROR_NOT_ENOUGH_MEMORY;
    case SE_ERR_SHARE: return ERROR_SHARING_VIOLATION;
    case SE_ERR_ASSOCINCOMPLETE:
    case SE_ERR_NOASSOC: return ERROR_NO_ASSOCIATION;
    case SE_ERR_DDETIMEOUT:
    case SE_ERR_DDEFAIL:
    case SE_ERR_DDEBUSY: return ERROR_DDE_FAIL;
    case SE_ERR_DLLNOTFOUND: return ERROR_DLL_NOT_FOUND;
    default: return static_cast<int>(answer);
  }
}
}  // namespace

std::string InstallFolder() {
  std::wstring path = ExecutablePath();
  const auto slash = path.rfind(L'\\');
  if (slash != std::wstring::npos) path.resize(slash);
  if (path.size() == 2 && path[1] == L':') path += L'\\';  // a drive root keeps its separator
  return Utf8(path);
}

std::string ExeName() {
  std::wstring path = ExecutablePath();
  std::wstring name = path.substr(path.rfind(L'\\') + 1);
  const auto dot = name.rfind(L'.');
  if (dot != std::wstring::npos && dot != 0) name.resize(dot);
  return Utf8(name);
}

std::string CommandLine() { return Utf8(GetCommandLineW()); }

void SetWorkingDirectory(std::string_view path) {
  if (!SetCurrentDirectoryW(Wide(path).c_str())) ThrowSystemError(LastError(), "Cannot change to the folder", path);
}

// One request, made once. It always names a program, which the shell starts
// itself: no shell extension, and so no COM set-up, is involved.
void ShellOpen(std::string_view file, std::string_view parameters, std::string_view directory, int showCommand) {
  SetLastError(ERROR_SUCCESS);
  const INT_PTR answer = reinterpret_cast<INT_PTR>(ShellExecuteW(
      nullptr, L"Open", Wide(file).c_str(), Wide(parameters).c_str(), Wide(directory).c_str(), showCommand));
  const int lastError = LastError();
  if (answer > 32) return;
  // Most answers are Win32 codes already and say what went wrong; the last
  // error is for the shell's own codes, and may be left over from its probing.
  const int code = ShellErrorCode(answer);
  const bool ownCode = code != static_cast<int>(answer);
  ThrowSystemError(ownCode && lastError != ERROR_SUCCESS ? lastError : code, "Cannot start", Unquoted(file));
}

void ShowMessageBox(std::string_view message, std::string_view title, unsigned style) {
  MessageBoxW(nullptr, Wide(message).c_str(), Wide(title).c_str(), style);
}

void EndProcess(int exitCode) { ExitProcess(static_cast<UINT>(exitCode)); }

}  // namespace veltrix::platform

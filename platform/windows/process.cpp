#include "platform/process.h"

#include <windows.h>
// After <windows.h>, which they build on.
#include <objbase.h>
#include <shellapi.h>

#include "platform/error.h"
#include "platform/names.h"
#include "platform/windows_rules/shell_program.h"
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

void SetWorkingDirectory(std::string_view path) {
  if (!SetCurrentDirectoryW(Wide(path).c_str())) ThrowSystemError(LastError(), "Cannot change to the folder", path);
}

namespace {
std::string CurrentDirectory() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (n == 0) ThrowSystemError(LastError(), "Cannot find", "the current folder");
    if (n < buffer.size()) {
      buffer.resize(n);
      return Utf8(buffer);
    }
    buffer.resize(n);
  }
}

// Beyond MAX_PATH the system takes a path only in its extended-length form.
std::optional<std::string> ShortForm(const std::string& path) {
  std::string extended = path;
  if (!path.starts_with("\\\\?\\")) {
    extended = path.starts_with("\\\\") ? "\\\\?\\UNC\\" + path.substr(2) : "\\\\?\\" + path;
  }
  auto shortPath = ShortPathName(extended);
  if (!shortPath) return std::nullopt;
  if (shortPath->starts_with("\\\\?\\UNC\\")) return "\\\\" + shortPath->substr(8);
  if (shortPath->starts_with("\\\\?\\")) return shortPath->substr(4);
  return shortPath;
}

// The shell opens a folder or a device as a document, in a window of its
// own; only a file is a program.
void RequireProgramFile(const std::string& program) {
  if (RegularFileLength(program)) return;
  const DWORD attributes = GetFileAttributesW(Wide(program).c_str());
  ThrowSystemError(attributes == INVALID_FILE_ATTRIBUTES ? LastError() : ERROR_ACCESS_DENIED, "Cannot start", program);
}

// COM on this thread for the request's lifetime, as the shell asks of its
// callers: a request may pass through shell extensions (execute hooks, the
// zone check of a program that carries a downloaded-file mark).
class Com {
 public:
  explicit Com(const std::string& program)
      : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {
    // Set up in another mode already: COM is there, which is what counts.
    if (FAILED(result_) && result_ != RPC_E_CHANGED_MODE) {
      ThrowSystemError(static_cast<int>(result_), "Cannot set up COM to start", program);
    }
  }
  ~Com() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;

 private:
  HRESULT result_;
};

// Starts in another name of the current folder for as long as it lives.
class CurrentFolderAs {
 public:
  explicit CurrentFolderAs(const std::optional<std::string>& name) {
    if (!name) return;
    previous_ = Wide(CurrentDirectory());
    if (!SetCurrentDirectoryW(Wide(*name).c_str())) ThrowSystemError(LastError(), "Cannot change to the folder", *name);
  }
  ~CurrentFolderAs() {
    if (!previous_.empty()) SetCurrentDirectoryW(previous_.c_str());
  }
  CurrentFolderAs(const CurrentFolderAs&) = delete;
  CurrentFolderAs& operator=(const CurrentFolderAs&) = delete;

 private:
  std::wstring previous_;
};
}  // namespace

void ShellOpen(std::string_view file, std::string_view parameters, std::string_view directory) {
  const std::string program(file);
  RequireProgramFile(program);
  const std::string folder = directory.empty() ? CurrentDirectory() : std::string(directory);
  const auto chosen = ShellProgramFor(program, folder, ShortForm);
  if (!chosen) {
    ThrowSystemError(ERROR_FILENAME_EXCED_RANGE, "The path is longer than the shell accepts: cannot start", program);
  }
  // The empty directory means the current one, so a shorter name for it is
  // given by making that name current (the same folder).
  const CurrentFolderAs startIn(directory.empty() ? chosen->folder : std::nullopt);
  const std::wstring wideFile = Wide(chosen->file), wideParameters = Wide(parameters);
  const std::wstring wideDirectory = Wide(directory.empty() ? "" : chosen->folder.value_or(folder));

  const Com com(program);
  SHELLEXECUTEINFOW request{};
  request.cbSize = sizeof request;
  // Complete before the launcher ends, with no dialog of the shell's own (the
  // launcher reports a failure itself), and no expansion of %NAME%.
  request.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  request.hwnd = nullptr;
  request.lpVerb = L"Open";
  request.lpFile = wideFile.c_str();
  request.lpParameters = wideParameters.c_str();
  request.lpDirectory = wideDirectory.c_str();
  request.nShow = SW_SHOWNORMAL;
  SetLastError(ERROR_SUCCESS);
  if (ShellExecuteExW(&request)) return;
  // The shell's own small code only where it leaves no last error.
  const int lastError = LastError();
  const int code = lastError != ERROR_SUCCESS ? lastError : ShellErrorCode(reinterpret_cast<INT_PTR>(request.hInstApp));
  ThrowSystemError(code, "Cannot start", program);
}

namespace {
// Where no box can be shown (no desktop, no display), a program started with
// a standard error of its own still gets the report there, as the test double
// writes it: "<title>: <message>".
void WriteToStandardError(std::string_view message, std::string_view title) {
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
  const std::string line = std::string(title) + ": " + std::string(message) + "\n";
  DWORD mode = 0;
  if (GetConsoleMode(error, &mode)) {
    const std::wstring wide = Wide(line);
    DWORD written = 0;
    WriteConsoleW(error, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  DWORD written = 0;
  WriteFile(error, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}
}  // namespace

void ShowFailureBox(std::string_view message, std::string_view title) {
  // 0 is the documented failure; Wine without a display answers -1, as a dialog does.
  if (MessageBoxW(nullptr, Wide(message).c_str(), Wide(title).c_str(), MB_OK | MB_ICONSTOP) <= 0) {
    WriteToStandardError(message, title);
  }
}

void EndProcess(int exitCode) { ExitProcess(static_cast<UINT>(exitCode)); }

}  // namespace veltrix::platform

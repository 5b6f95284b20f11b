/*
 * Gives the test helpers their Windows side, through file attributes and the process environment.
 * Names and values arrive as UTF-8 and are widened for each system call. File flags are a Linux
 * matter, so SetFileFlag works only under Wine: it asks Wine for the Linux path, starts chattr
 * through a shell and watches for a mark file as the sign of success.
 */
#include <windows.h>

#include <filesystem>
#include <stdexcept>

#include "platform/windows/text.h"
#include "tests/support/support.h"

namespace veltrix::test {

std::filesystem::path NativePath(std::string_view path) { return platform::Wide(path); }

char Separator() { return '\\'; }

void SetReadOnly(std::string_view path, bool readOnly) {
  const std::wstring wide = platform::Wide(path);
  DWORD attributes = GetFileAttributesW(wide.c_str());
  attributes = readOnly ? (attributes | FILE_ATTRIBUTE_READONLY) : (attributes & ~FILE_ATTRIBUTE_READONLY);
  SetFileAttributesW(wide.c_str(), attributes);
}

bool IsReadOnly(std::string_view path) {
  const DWORD attributes = GetFileAttributesW(platform::Wide(path).c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing file would pass
  // for read-only.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

bool HasHiddenSystem() { return true; }

void SetHiddenSystem(std::string_view path) {
  const std::wstring wide = platform::Wide(path);
  constexpr DWORD kBoth = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  SetFileAttributesW(wide.c_str(), GetFileAttributesW(wide.c_str()) | kBoth);
  // The attributes are read back because the outcome is what counts: both bits must be there, and
  // one alone throws.
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & kBoth) != kBoth) {
    throw std::runtime_error("hidden and system did not take on " + std::string(path));
  }
}

bool IsHiddenOrSystem(std::string_view path) {
  const DWORD attributes = GetFileAttributesW(platform::Wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
}

}  // namespace veltrix::test

namespace veltrix::test {

std::optional<std::string> GetEnvironment(std::string_view name) {
  const std::wstring wide = platform::Wide(name);
  // Asked without a buffer, the call returns the size with the ending NUL; with one, it returns
  // the length without it. For "abc" that is 4 and then 3, so the resize below drops the NUL.
  const DWORD n = GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
  if (n == 0) return std::nullopt;
  std::wstring value(n, L'\0');
  value.resize(GetEnvironmentVariableW(wide.c_str(), value.data(), n));
  return platform::Utf8(value);
}

void SetEnvironment(std::string_view name, const std::optional<std::string>& value) {
  // A null value removes the variable. The widened temporaries live until the end of the whole
  // statement, so their pointers hold during the call.
  SetEnvironmentVariableW(platform::Wide(name).c_str(), value ? platform::Wide(*value).c_str() : nullptr);
}

namespace {
// Wine's own export: the Linux path behind a Windows one.
std::string UnixPath(std::string_view path) {
  using UnixFileName = char*(CDECL*)(const wchar_t*);
  // Only Wine exports this name. On Windows itself the lookup gives null, the path comes back
  // empty and SetFileFlag answers false.
  const FARPROC found = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name");
  // Through the generic function type, which converts to any other quietly.
  const auto convert = reinterpret_cast<UnixFileName>(reinterpret_cast<void (*)()>(found));
  if (!convert) return {};
  char* unix = convert(platform::Wide(path).c_str());
  if (!unix) return {};
  std::string result(unix);
  // Wine allocates the returned path on the process heap and leaves it to the caller to free, so
  // it is copied first.
  HeapFree(GetProcessHeap(), 0, unix);
  return result;
}

}  // namespace

// Wine starts a Linux program from CreateProcessW but gives no handle to wait
// on, so the program leaves a mark beside the path once chattr has succeeded;
// a mark inside a locked folder could never be removed again.
bool SetFileFlag(std::string_view path, char flag, bool on) {
  const std::string unix = UnixPath(path);
  if (unix.empty()) return false;
  const std::wstring mark = platform::Wide(std::string(path) + ".chattr-done");
  // A mark left by an earlier run would be taken for this one's success.
  DeleteFileW(mark.c_str());
  // The shell receives the path as its argument $1 and not as part of the script, so spaces or
  // dollar signs in it are not interpreted. The && writes the mark only if chattr succeeded.
  std::wstring command = std::wstring(L"Z:\\bin\\sh -c \"/usr/bin/chattr ") + (on ? L'+' : L'-') + static_cast<wchar_t>(flag) +
                         L" -- \\\"$1\\\" && : > \\\"$1.chattr-done\\\"\" sh \"" + platform::Wide(unix) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // Waits at most 500 times 20 ms, about ten seconds. If chattr fails no mark ever comes, so a
  // failure costs the full wait.
  for (int i = 0; i < 500; ++i) {
    if (GetFileAttributesW(mark.c_str()) != INVALID_FILE_ATTRIBUTES) return DeleteFileW(mark.c_str()) != 0;
    Sleep(20);
  }
  return false;
}

}  // namespace veltrix::test

// Test-only: starts a program with an exact command line and answers with its
// exit code. Wine re-quotes the arguments it is given, so the text after the
// program's name arrives hex-encoded (UTF-8).
//   runexact.exe <program> <hex of the text after the program's name>

#include <windows.h>

#include <string>

#include "platform/windows/text.h"

namespace {
std::string FromHex(std::wstring_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(std::string(hex.begin() + i, hex.begin() + i + 2), nullptr, 16));
  }
  return bytes;
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 120;
  std::wstring line = L"\"" + std::wstring(argv[1]) + L"\"";
  const std::wstring tail = argc > 2 ? veltrix::platform::Wide(FromHex(argv[2])) : std::wstring();
  if (!tail.empty()) line += L" " + tail;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(argv[1], line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return 121;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 122;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

// Test-only: starts a program with an exact command line and answers with its
// exit code. Wine re-quotes the arguments it is given, so the text after the
// program's name arrives hex-encoded (UTF-8), or in a file when it is too long
// for a command line of its own once encoded.
//   runexact.exe <program> <hex of the text after the program's name>
//   runexact.exe <program> --text-file <file holding that text>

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
std::string FileBytes(const wchar_t* path) {
  std::string bytes;
  HANDLE in = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE) return bytes;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(in, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  CloseHandle(in);
  return bytes;
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 120;
  std::wstring line = L"\"" + std::wstring(argv[1]) + L"\"";
  std::string text;
  if (argc > 3 && std::wstring_view(argv[2]) == L"--text-file") {
    text = FileBytes(argv[3]);
  } else if (argc > 2) {
    text = FromHex(argv[2]);
  }
  const std::wstring tail = veltrix::platform::Wide(text);
  if (!tail.empty()) line += L" " + tail;
  // The program's standard error is ours, where a report it cannot show goes.
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(argv[1], line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
    return 121;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 122;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

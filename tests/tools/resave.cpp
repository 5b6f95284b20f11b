// Test-only: saves a file as an editor does that deletes it and creates it
// again, with the bytes of another file.
//   resave.exe <file> <bytes file>
// Exits with 0 once saved, 1 when the delete was refused (nothing changed;
// the editor reports a failed save), 2 when the delete was taken and the
// create or a write then failed; it prints the system's codes.

#include <windows.h>

#include <cstdio>
#include <string>

namespace {
std::string Contents(const wchar_t* path) {
  HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  std::string bytes;
  char buffer[1 << 16];
  DWORD got = 0;
  while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  CloseHandle(h);
  return bytes;
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 120;
  const std::string bytes = Contents(argv[2]);
  if (!DeleteFileW(argv[1])) {
    std::printf("delete refused: %lu\n", GetLastError());
    return 1;
  }
  // As fopen(..., "wb") asks.
  HANDLE h = CreateFileW(argv[1], GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    std::printf("deleted, create refused: %lu\n", GetLastError());
    return 2;
  }
  DWORD put = 0;
  const bool written = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) && put == bytes.size();
  const DWORD error = GetLastError();
  CloseHandle(h);
  if (!written) {
    std::printf("deleted, write failed: %lu\n", error);
    return 2;
  }
  std::printf("saved\n");
  return 0;
}

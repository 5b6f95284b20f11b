// Test-only: saves a file as an editor does that deletes it and creates it
// again, with the bytes of another file; given "inplace", as the editor's
// runtime saves its configuration: opened where it stands and emptied,
// sharing reading and writing (java.io.FileOutputStream).
//   resave.exe <file> <bytes file> [inplace]
// Exits with 0 once saved, 1 when the delete or the open was refused
// (nothing changed; the editor reports a failed save), 2 when the delete was
// taken and the create or a write then failed; it prints the system's codes.

#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/file.h"
#include "platform/windows/text.h"

namespace {
int WriteAndClose(HANDLE h, const std::string& bytes, const char* before) {
  DWORD put = 0;
  const bool written = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) && put == bytes.size();
  const DWORD error = GetLastError();
  CloseHandle(h);
  if (!written) {
    std::printf("%s, write failed: %lu\n", before, error);
    return 2;
  }
  std::printf("saved\n");
  return 0;
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 120;
  std::string bytes;
  try {
    veltrix::platform::File in = veltrix::platform::OpenForReading(veltrix::platform::Utf8(argv[2]));
    char buffer[1 << 16];
    while (const std::size_t n = veltrix::platform::ReadSome(in, buffer)) bytes.append(buffer, n);
  } catch (...) {
    return 121;
  }
  if (argc > 3 && std::wstring(argv[3]) == L"inplace") {
    HANDLE h = CreateFileW(argv[1], GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      std::printf("open refused: %lu\n", GetLastError());
      return 1;
    }
    return WriteAndClose(h, bytes, "emptied");
  }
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
  return WriteAndClose(h, bytes, "deleted");
}

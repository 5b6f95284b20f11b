// Test-only: holds a file open without sharing it, as another program might,
// until a release file appears (or a minute has passed). Given "locked", it
// holds it as a start stopped part-way through a rewrite in place does:
// open to everyone, under the launchers' exclusive lock.
//   holdopen.exe <file> <ready file to create> <release file to wait for> [locked]

#include <windows.h>

#include <chrono>
#include <string>

#include "platform/file.h"
#include "platform/windows/text.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) return 120;
  const bool locked = argc > 4 && std::wstring(argv[4]) == L"locked";
  HANDLE held = INVALID_HANDLE_VALUE;
  veltrix::platform::File lockedFile;
  if (locked) {
    try {
      lockedFile = veltrix::platform::OpenForUpdate(veltrix::platform::Utf8(argv[1]));
    } catch (...) {
      return 121;
    }
    if (!veltrix::platform::LockWithin(lockedFile, veltrix::platform::FileLock::Exclusive, std::chrono::milliseconds(0))) {
      return 123;
    }
  } else {
    held = CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (held == INVALID_HANDLE_VALUE) return 121;
  }
  HANDLE ready = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (ready == INVALID_HANDLE_VALUE) return 122;
  CloseHandle(ready);
  for (int i = 0; i < 600 && GetFileAttributesW(argv[3]) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(100);
  if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
  return 0;
}

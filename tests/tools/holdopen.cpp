// Test-only: holds a file open without sharing it, as another program might,
// until a release file appears (or a minute has passed). Given "locked", it
// holds it as a start stopped part-way through a rewrite in place does: open
// for update, under the launchers' exclusive lock. Given "editor", it holds
// it as the editor's runtime holds its configuration: to read and write it,
// sharing reading and writing.
//   holdopen.exe <file> <ready file to create> <release file to wait for> [locked|editor]

#include <windows.h>

#include <chrono>
#include <string>

#include "platform/file.h"
#include "platform/windows/text.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) return 120;
  const std::wstring mode = argc > 4 ? argv[4] : L"";
  const bool locked = mode == L"locked";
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
    const DWORD share = mode == L"editor" ? FILE_SHARE_READ | FILE_SHARE_WRITE : 0;
    held = CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING, 0, nullptr);
    if (held == INVALID_HANDLE_VALUE) return 121;
  }
  HANDLE ready = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (ready == INVALID_HANDLE_VALUE) return 122;
  CloseHandle(ready);
  for (int i = 0; i < 600 && GetFileAttributesW(argv[3]) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(100);
  if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
  return 0;
}

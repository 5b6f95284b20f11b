// Test-only: holds a file open as the editor's Java runtime does (reading and
// writing, shared for both, never for deletion) until a release file appears
// or a minute has passed.
//   editor_holds.exe <file> <ready file to create> <release file to wait for>

#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) return 120;
  HANDLE held = CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (held == INVALID_HANDLE_VALUE) return 121;
  HANDLE ready = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (ready == INVALID_HANDLE_VALUE) return 122;
  CloseHandle(ready);
  for (int i = 0; i < 600 && GetFileAttributesW(argv[3]) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(100);
  CloseHandle(held);
  return 0;
}

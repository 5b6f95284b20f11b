/* Floor of the Windows start: the documented minimum of a start request. Sets
 * up COM as the shell asks of its callers, then makes the launcher's request
 * (ShellExecuteExW, complete on return, no dialog of the shell's own) for the
 * given runtime, quoted as the launcher quotes it, with the launcher's
 * parameters, and exits. With --replace it first does the file work of an
 * atomic replacement of the given file: a copy beside it in 1 MiB pieces,
 * flushed, renamed over it.
 *   floor_shell.exe <runtime program> [--replace <file>] */
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <stdlib.h>
#include <wchar.h>

static int Replace(const wchar_t* path) {
  enum { kBuffer = 1 << 20 };
  wchar_t copy[32768];
  if (swprintf(copy, 32768, L"%ls.new", path) < 0) return 0;
  const HANDLE in = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
  const HANDLE out = CreateFileW(copy, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  char* buffer = malloc(kBuffer);
  if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE || !buffer) return 0;
  for (DWORD n; ReadFile(in, buffer, kBuffer, &n, NULL) && n != 0;) {
    DWORD put;
    if (!WriteFile(out, buffer, n, &put, NULL) || put != n) return 0;
  }
  free(buffer);
  CloseHandle(in);
  if (!FlushFileBuffers(out) || !CloseHandle(out)) return 0;
  return MoveFileExW(copy, path, MOVEFILE_REPLACE_EXISTING) != 0;
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR line, int show) {
  (void)instance;
  (void)previous;
  (void)show;
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(line, &argc);
  if (!argv || argc < 1) return 2;
  if (argc == 3 && wcscmp(argv[1], L"--replace") == 0 && !Replace(argv[2])) return 1;
  wchar_t program[32768];
  if (swprintf(program, 32768, L"\"%ls\"", argv[0]) < 0) return 2;
  const HRESULT com = CoInitializeEx(NULL, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  SHELLEXECUTEINFOW request = {0};
  request.cbSize = sizeof request;
  request.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  request.lpVerb = L"Open";
  request.lpFile = program;
  request.lpParameters = L"-cp lib\\jre\\lib\\jvm.lib VELTRIX3 ";
  request.lpDirectory = L"";
  request.nShow = 1;
  const BOOL started = ShellExecuteExW(&request);
  if (SUCCEEDED(com)) CoUninitialize();
  LocalFree(argv);
  return started ? 0 : 1;
}

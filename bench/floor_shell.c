/* Floor of the Windows start: the documented minimum of a start request. Sets
 * up COM as the shell asks of its callers, then makes the launcher's request
 * (ShellExecuteExW, complete on return, no dialog of the shell's own) for the
 * given runtime, quoted as the launcher quotes it, with the launcher's
 * parameters, and exits.
 *   floor_shell.exe <runtime program> */
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <wchar.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR line, int show) {
  (void)instance;
  (void)previous;
  (void)show;
  wchar_t program[32768];
  if (swprintf(program, 32768, L"\"%ls\"", line) < 0) return 2;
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
  return started ? 0 : 1;
}

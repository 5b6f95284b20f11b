/* A bare ShellExecuteW of the given runtime, quoted as the launcher quotes it,
 * with the launcher's parameters, and no COM: less than the shell's callers
 * are asked to do, shown for comparison only.
 *   floor_shell_bare.exe <runtime program> */
#include <windows.h>
#include <shellapi.h>
#include <wchar.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR line, int show) {
  (void)instance;
  (void)previous;
  (void)show;
  wchar_t program[32768];
  if (swprintf(program, 32768, L"\"%ls\"", line) < 0) return 2;
  const HINSTANCE answer = ShellExecuteW(NULL, L"Open", program, L"-cp lib\\jre\\lib\\jvm.lib VELTRIX3 ", L"", 1);
  return (INT_PTR)answer > 32 ? 0 : 1;
}

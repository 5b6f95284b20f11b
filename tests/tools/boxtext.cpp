// Test-only: writes the message of a dialog box, found by its title, to a file
// in UTF-8, so that a test can compare what the box shows.
//   boxtext.exe <title> <file to write>

#include <windows.h>

#include <string>

#include "platform/windows/text.h"

namespace {
// A static control's text, asked of its own process.
std::wstring TextOf(HWND control) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(control, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length)) return {};
  std::wstring text(length + 1, L'\0');
  DWORD_PTR got = 0;
  if (!SendMessageTimeoutW(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG,
                           5000, &got)) {
    return {};
  }
  text.resize(got);
  return text;
}

// The box's message is its longest static text (the icon is a static without one).
BOOL CALLBACK Collect(HWND child, LPARAM found) {
  wchar_t kind[16] = {};
  if (GetClassNameW(child, kind, 16) == 0 || lstrcmpiW(kind, L"Static") != 0) return TRUE;
  std::wstring text = TextOf(child);
  auto& message = *reinterpret_cast<std::wstring*>(found);
  if (text.size() > message.size()) message = std::move(text);
  return TRUE;
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 120;
  const HWND box = FindWindowW(L"#32770", argv[1]);
  if (!box) return 121;
  std::wstring message;
  EnumChildWindows(box, Collect, reinterpret_cast<LPARAM>(&message));
  if (message.empty()) return 122;
  const std::string bytes = veltrix::platform::Utf8(message);
  const HANDLE out = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE) return 123;
  DWORD written = 0;
  const BOOL ok = WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(out);
  return ok && written == bytes.size() ? 0 : 124;
}

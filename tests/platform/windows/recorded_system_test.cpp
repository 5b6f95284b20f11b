// The Windows layer's decisions beyond files, at its calls: the code page it
// converts to, the error texts it asks for, which calls give the display
// language and the string table, what the shell is handed and what its
// answers mean, where the launcher finds itself, and what registry calls ask for.

#include <cstring>
#include <optional>

#include "platform/code_page.h"
#include "platform/error.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/ui_language.h"
#include "tests/platform/windows/recorded.h"
// After <windows.h>, which it builds on.
#include <objbase.h>

namespace veltrix {
namespace {

using test::CodeOf;
using System = test::Recorded;

// The system's own code pages, as GetACP names them.
TEST_F(System, TextGoesIntoTheSystemsCodePageExactlyOrNotAtAll) {
  struct Case {
    UINT page;
    std::string text;
    std::optional<std::string> ansi;
  };
  const Case cases[] = {
      {1252, "caf\xC3\xA9", std::string("caf\xE9")},
      {1252, "\xE6\x97\xA5\xE6\x9C\xAC", std::nullopt},        // 日本
      {1252, "\xC4\x81", std::nullopt},                        // U+0101: no best fit "a"
      {932, "C:\\\xE6\x97\xA5\xE6\x9C\xAC", std::string("C:\\\x93\xFA\x96\x7B")},  // Shift-JIS
      {932, "caf\xC3\xA9", std::nullopt},
      {1253, "\xCE\xA9", std::string("\xD9")},                 // Greek capital omega
      {1251, "\xD0\x96", std::string("\xC6")},                 // Cyrillic Zhe
      {65001, "\xE6\x97\xA5 caf\xC3\xA9", std::string("\xE6\x97\xA5 caf\xC3\xA9")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    Script().codePage = c.page;
    EXPECT_EQ(platform::ToAnsiCodePage(c.text), c.ansi);
  }
}

// The lead bytes of the system's code page, for splitting its text into characters.
TEST_F(System, TheLeadBytesAreThoseOfTheSystemsCodePage) {
  Script().codePage = 932;
  const std::bitset<256> lead = platform::AnsiLeadBytes();
  for (unsigned b = 0; b < 256; ++b) {
    EXPECT_EQ(lead[b], (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) << b;
  }
  Script().codePage = 936;
  EXPECT_EQ(platform::AnsiLeadBytes().count(), 0xFEu - 0x81u + 1u);
  Script().codePage = 1252;
  EXPECT_TRUE(platform::AnsiLeadBytes().none());
}

// The system's text in the user's language, whole, with no line end.
TEST_F(System, AnErrorReadsAsTheSystemsOwnTextInTheUsersLanguage) {
  const std::string text = platform::ErrorText(ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
  EXPECT_NE(text.back(), ' ');
  const auto asked = Of("FormatMessageW");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].args[0] & FORMAT_MESSAGE_FROM_SYSTEM);
  EXPECT_EQ(asked[0].args[1], std::uint64_t{ERROR_FILE_NOT_FOUND});
  EXPECT_EQ(asked[0].args[2], 0u) << "the user's language, not one of the layer's choosing";
  // A text with a place for an insert is the system's text still.
  EXPECT_NE(platform::ErrorText(ERROR_BAD_EXE_FORMAT), "System error 193");
  EXPECT_EQ(platform::ErrorText(0x2FFFFFFF), "System error 805306367");
  Fail("FormatMessageW", ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(platform::ErrorText(ERROR_ACCESS_DENIED), "System error 5");
  SetLastError(ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(platform::LastError(), ERROR_PATH_NOT_FOUND);
}

// Windows' texts in other languages and versions hold inserts in shapes Wine's
// do not: each is filled with the path once, or goes with its quotes and one
// blank when there is none.
TEST_F(System, EachShapeOfInsertIsFilledWithThePathOrLeftOutWithItsQuotes) {
  const std::string path = "C:\\Veltrix\\lib\\veltrix.cfg";
  struct Case {
    const wchar_t* text;
    const char *filled, *without;
  };
  const Case cases[] = {
      {L"The file '%1' is in use.\r\n", "The file 'C:\\Veltrix\\lib\\veltrix.cfg' is in use.", "The file is in use."},
      {L"The resource \"%1\" is in use.\r\n", "The resource \"C:\\Veltrix\\lib\\veltrix.cfg\" is in use.",
       "The resource is in use."},
      {L"%1!s! cannot be run.\r\n", "C:\\Veltrix\\lib\\veltrix.cfg cannot be run.", "cannot be run."},
      {L"Insert %10 here, not %1 and 0.\r\n", "Insert C:\\Veltrix\\lib\\veltrix.cfg here, not C:\\Veltrix\\lib\\veltrix.cfg and 0.",
       "Insert here, not and 0."},
      {L"100% of %1 %2.\r\n", "100% of C:\\Veltrix\\lib\\veltrix.cfg C:\\Veltrix\\lib\\veltrix.cfg.", "100% of."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::Utf8(c.text));
    Script().message = c.text;
    EXPECT_EQ(platform::ErrorText(ERROR_SHARING_VIOLATION, path), c.filled);
    EXPECT_EQ(platform::ErrorText(ERROR_SHARING_VIOLATION), c.without);
  }
}

// The display language is the user's interface language, never the regional
// format nor the system's own language.
TEST_F(System, TheDisplayLanguageIsTheUsersInterfaceLanguageApartFromTheRegionalFormat) {
  struct Case {
    LANGID display, format, system;
  };
  for (const Case& c : {Case{0x0C07, 0x0409, 0x0411}, Case{0x0409, 0x0407, 0x040C}, Case{0x0816, 0x0416, 0x0409}}) {
    Script().displayLanguage = c.display;
    Script().regionalFormat = c.format;
    Script().systemLanguage = c.system;
    EXPECT_EQ(platform::UserInterfaceLanguage(), c.display);
  }
}

// A text is looked up in the language asked for alone (the loader's choice
// would fall back to another), found by its block of sixteen.
TEST_F(System, AMessageComesFromTheTableOfThatLanguageAlone) {
  EXPECT_EQ(platform::MessageText(0x0407, 1), std::optional<std::string>("Eins f\xC3\xBCr Deutsch"));
  EXPECT_EQ(platform::MessageText(0x0409, 1), std::optional<std::string>("One"));
  EXPECT_EQ(platform::MessageText(0x0407, 17), std::optional<std::string>("Siebzehn"));
  EXPECT_EQ(platform::MessageText(0x0409, 17), std::optional<std::string>("Seventeen"));
  EXPECT_EQ(platform::MessageText(0x0409, 3), std::optional<std::string>("Three"));
  // German has no text 3, and German (Austria) no table: nothing, never English.
  EXPECT_EQ(platform::MessageText(0x0407, 3), std::nullopt);
  EXPECT_EQ(platform::MessageText(0x0C07, 1), std::nullopt);
  EXPECT_EQ(platform::MessageText(0x0409, 40), std::nullopt);
  Forget();
  platform::MessageText(0x0407, 17);
  const auto asked = Of("FindResourceExW");
  ASSERT_EQ(asked.size(), 1u);
  // type, block, language
  EXPECT_EQ(asked[0].args, (std::vector<std::uint64_t>{6, 2, 0x0407}));  // RT_STRING
  EXPECT_TRUE(Of("LoadStringW").empty());
  EXPECT_TRUE(Of("FindResourceW").empty());
}

class Shell : public test::Recorded {
 protected:
  void SetUp() override { program = File("editor.exe", "MZ"); }
  std::string program;
};

// What the shell is handed: the program quoted, its parameters and folder as
// given, no window of its own, no dialog, no expansion of %NAME%, done
// before the launcher ends.
TEST_F(Shell, TheShellIsHandedTheProgramQuotedAndAsksForNoExpansionNorDialog) {
  platform::ShellOpen(program, "-cp lib\\jre\\lib\\jvm.lib VELTRIX3 ", folder.path());
  const auto asked = Of("ShellExecuteExW");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].name, platform::Wide("\"" + program + "\""));
  // mask, show, whether a window
  EXPECT_EQ(asked[0].args, (std::vector<std::uint64_t>{SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI, SW_SHOWNORMAL, 0}));
  EXPECT_EQ(asked[0].texts, (std::vector<std::wstring>{L"Open", L"-cp lib\\jre\\lib\\jvm.lib VELTRIX3 ",
                                                        platform::Wide(folder.path())}));
  const auto com = Of("CoInitializeEx");
  ASSERT_EQ(com.size(), 1u);
  EXPECT_EQ(com[0].args[0], std::uint64_t{COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE});
}

// The shell's own small answers as the system's codes, where it leaves no last error.
TEST_F(Shell, TheShellsOwnAnswersAreTheSystemsCodesAndItsLastErrorComesFirst) {
  struct Case {
    std::uintptr_t answer;
    DWORD lastError;
    int code;
  };
  const Case cases[] = {
      {SE_ERR_NOASSOC, 0, ERROR_NO_ASSOCIATION},   {SE_ERR_ASSOCINCOMPLETE, 0, ERROR_NO_ASSOCIATION},
      {SE_ERR_SHARE, 0, ERROR_SHARING_VIOLATION},  {SE_ERR_DLLNOTFOUND, 0, ERROR_DLL_NOT_FOUND},
      {SE_ERR_DDEFAIL, 0, ERROR_DDE_FAIL},         {SE_ERR_DDEBUSY, 0, ERROR_DDE_FAIL},
      {SE_ERR_DDETIMEOUT, 0, ERROR_DDE_FAIL},      {0, 0, ERROR_NOT_ENOUGH_MEMORY},
      {ERROR_FILE_NOT_FOUND, 0, ERROR_FILE_NOT_FOUND}, {SE_ERR_ACCESSDENIED, 0, ERROR_ACCESS_DENIED},
      {SE_ERR_NOASSOC, ERROR_CANCELLED, ERROR_CANCELLED},
      {SE_ERR_SHARE, ERROR_ACCESS_DISABLED_BY_POLICY, ERROR_ACCESS_DISABLED_BY_POLICY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    Script().shell = [&](SHELLEXECUTEINFOW& request) {
      request.hInstApp = reinterpret_cast<HINSTANCE>(c.answer);
      SetLastError(c.lastError);
      return FALSE;
    };
    try {
      platform::ShellOpen(program, "", "");
      ADD_FAILURE() << "a start the shell refused was taken as done";
    } catch (const platform::SystemError& failure) {
      EXPECT_EQ(failure.code().value(), c.code);
      EXPECT_EQ(failure.path(), program);
    }
  }
}

// COM set up in another mode is COM still; COM that cannot be had is a failure before the shell.
TEST_F(Shell, COMInAnotherModeIsUsedAndNoCOMIsAFailure) {
  Script().com = RPC_E_CHANGED_MODE;
  platform::ShellOpen(program, "", "");
  EXPECT_EQ(Of("ShellExecuteExW").size(), 1u);
  Forget();
  Script().com = E_OUTOFMEMORY;
  EXPECT_EQ(CodeOf([&] { platform::ShellOpen(program, "", ""); }), static_cast<int>(E_OUTOFMEMORY));
  EXPECT_TRUE(Of("ShellExecuteExW").empty());
}

// Only a file is a program: a folder or a missing name never reaches the shell.
TEST_F(Shell, OnlyAFileIsHandedToTheShell) {
  EXPECT_EQ(CodeOf([&] { platform::ShellOpen(folder.path(), "", ""); }), ERROR_ACCESS_DENIED);
  EXPECT_EQ(CodeOf([&] { platform::ShellOpen(folder / "missing.exe", "", ""); }), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(Of("ShellExecuteExW").empty());
}

// Beyond MAX_PATH the shell takes the 8.3 forms of the program and of its
// folder, which Wine gives as Windows does where a volume keeps them.
TEST_F(Shell, AProgramAndFolderTooLongForTheShellAreHandedInTheir83Forms) {
  std::wstring deep = platform::Wide(folder.path());
  for (const wchar_t part : {L'a', L'b', L'c'}) {
    deep += L"\\" + std::wstring(90, part);
    ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + deep).c_str(), nullptr));
  }
  const std::wstring longProgram = deep + L"\\editor.exe";
  HANDLE h = ::CreateFileW((L"\\\\?\\" + longProgram).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  const auto shortOf = [](const std::wstring& path) {
    wchar_t form[MAX_PATH * 4];
    const DWORD n = GetShortPathNameW((L"\\\\?\\" + path).c_str(), form, MAX_PATH * 4);
    return std::wstring(form + 4, n - 4);
  };
  platform::ShellOpen(platform::Utf8(longProgram), "", platform::Utf8(deep));
  const auto asked = Of("ShellExecuteExW");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].name, L"\"" + shortOf(longProgram) + L"\"");
  EXPECT_EQ(asked[0].texts[2], shortOf(deep));
  EXPECT_LE(asked[0].name.size(), 261u);
  EXPECT_LE(asked[0].texts[2].size(), 258u);
  for (const wchar_t part : {L'c', L'b', L'a'}) {
    if (part == L'c') DeleteFileW((L"\\\\?\\" + longProgram).c_str());
    RemoveDirectoryW((L"\\\\?\\" + deep).c_str());
    deep.resize(deep.size() - 91);
  }
}

// Started in the current folder whose name is too long for the shell: the
// folder's 8.3 name is made current for the request, and the long one again after.
TEST_F(Shell, ACurrentFolderTooLongIsMadeCurrentByIts83NameForTheRequest) {
  std::wstring deep = platform::Wide(folder.path());
  for (const wchar_t part : {L'a', L'b', L'c'}) {
    deep += L"\\" + std::wstring(90, part);
    ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + deep).c_str(), nullptr));
  }
  const auto current = [] {
    std::wstring buffer(MAX_PATH * 4, L'\0');
    buffer.resize(GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data()));
    return buffer;
  };
  const std::wstring before = current();
  ASSERT_TRUE(SetCurrentDirectoryW(deep.c_str())) << "a current folder beyond MAX_PATH, as Windows takes one";
  std::wstring during;
  Script().shell = [&](SHELLEXECUTEINFOW&) {
    during = current();
    return TRUE;
  };
  platform::ShellOpen(program, "", "");
  const std::wstring after = current();
  SetCurrentDirectoryW(before.c_str());
  const auto asked = Of("ShellExecuteExW");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].texts[2], L"") << "the current folder, by no name";
  EXPECT_LE(during.size(), 258u);
  EXPECT_NE(during, deep);
  wchar_t form[MAX_PATH * 4];
  const DWORD n = GetShortPathNameW((L"\\\\?\\" + deep).c_str(), form, MAX_PATH * 4);
  EXPECT_EQ(during, std::wstring(form + 4, n - 4));
  EXPECT_EQ(after, deep);
  for (int i = 0; i < 3; ++i) {
    RemoveDirectoryW((L"\\\\?\\" + deep).c_str());
    deep.resize(deep.size() - 91);
  }
}

// The folder to work in, or the system's reason it cannot be.
TEST_F(System, AFolderThatCannotBeWorkedInIsAFailureNamingIt) {
  try {
    platform::SetWorkingDirectory(folder / "missing");
    ADD_FAILURE() << "a missing folder was taken as the working folder";
  } catch (const platform::SystemError& failure) {
    EXPECT_EQ(failure.code().value(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(failure.path(), folder / "missing");
  }
}

// Where the launcher is, as the system names its executable.
TEST_F(System, TheInstallFolderAndNameComeFromTheExecutablesPath) {
  struct Case {
    std::wstring module;
    std::string folder, name;
  };
  const std::wstring deep = L"C:\\" + std::wstring(150, L'd') + L"\\" + std::wstring(150, L'e');
  const Case cases[] = {
      {L"C:\\Program Files\\Veltrix\\veltrix.exe", "C:\\Program Files\\Veltrix", "veltrix"},
      {L"C:\\veltrix.exe", "C:\\", "veltrix"},  // a drive root keeps its separator
      {L"\\\\server\\share\\Veltrix\\my.launcher.exe", "\\\\server\\share\\Veltrix", "my.launcher"},
      {L"D:\\Apps\\.exe", "D:\\Apps", ".exe"},
      {deep + L"\\veltrix.exe", platform::Utf8(deep), "veltrix"},  // longer than MAX_PATH
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Script().modulePath = c.module;
    EXPECT_EQ(platform::InstallFolder(), c.folder);
    EXPECT_EQ(platform::ExeName(), c.name);
  }
  Script().modulePath.reset();
  Fail("GetModuleFileNameW", ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(CodeOf([] { platform::InstallFolder(); }), ERROR_NOT_ENOUGH_MEMORY);
}

// The box belongs to no window; where none can be shown the report goes to standard error.
TEST_F(System, AReportThatNoBoxCanShowGoesToStandardError) {
  const std::string message = "Cannot start \"C:\\x\"", title = "Veltrix";
  Script().messageBox = IDOK;
  platform::ShowFailureBox(message, title);
  auto boxes = Of("MessageBoxW");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].name, platform::Wide(message));
  EXPECT_EQ(boxes[0].texts[0], platform::Wide(title));
  EXPECT_EQ(boxes[0].args, (std::vector<std::uint64_t>{MB_OK | MB_ICONSTOP, 0}));
  EXPECT_TRUE(Of("WriteFile").empty());
  for (const int answer : {0, -1}) {
    Forget();
    Script().messageBox = answer;
    platform::ShowFailureBox(message, title);
    const auto written = Of("WriteFile");
    ASSERT_EQ(written.size(), 1u) << answer;
    EXPECT_EQ(written[0].args[0], (title + ": " + message + "\n").size());
  }
}

class Registry : public test::Recorded {
 protected:
  void SetUp() override { key = "Software\\Veltrix recorded test " + std::to_string(GetCurrentProcessId()); }
  void TearDown() override { ::RegDeleteTreeW(HKEY_CURRENT_USER, platform::Wide(key).c_str()); }
  std::string key;
};

// The registry calls ask for what the launcher gives them, below the current user.
TEST_F(Registry, EachCallAsksForWhatItIsGivenBelowTheCurrentUser) {
  {
    platform::RegKey created = platform::CreateRegistryKey(platform::kRegCurrentUser, key,
                                                           platform::KeyAccess::ReadWrite);
    ASSERT_TRUE(created);
    const auto asked = Of("RegCreateKeyExW");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].name, platform::Wide(key));
    // parent, options, access, whether a class, whether security
    EXPECT_EQ(asked[0].args, (std::vector<std::uint64_t>{reinterpret_cast<std::uintptr_t>(HKEY_CURRENT_USER), 0,
                                                          KEY_SET_VALUE | KEY_QUERY_VALUE, 0, 0}));
    const std::string text = test::Utf16z("Z:\\Veltrix\\veltrix.exe");
    EXPECT_EQ(platform::SetRegistryValue(created.handle(), "PATH", REG_SZ, text), platform::kRegSuccess);
    const auto set = Of("RegSetValueExW");
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0].args[1], std::uint64_t{REG_SZ});
    EXPECT_EQ(set[0].args[2], text.size());
  }
  {
    // As its creator: values, subkeys, notifications and links, never the key's own security or deletion.
    Forget();
    ASSERT_TRUE(platform::CreateRegistryKey(platform::kRegCurrentUser, key, platform::KeyAccess::Full));
    const auto asked = Of("RegCreateKeyExW");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].args[2], std::uint64_t{0x3F});
  }
  Forget();
  platform::RegKey opened = platform::OpenRegistryKey(platform::kRegCurrentUser, key, platform::KeyAccess::Read);
  ASSERT_TRUE(opened);
  const auto asked = Of("RegOpenKeyExW");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].args, (std::vector<std::uint64_t>{reinterpret_cast<std::uintptr_t>(HKEY_CURRENT_USER), 0,
                                                        KEY_QUERY_VALUE}));
  // Writing alone: the launcher's record of its path reads nothing back.
  Forget();
  ASSERT_TRUE(platform::OpenRegistryKey(platform::kRegCurrentUser, key, platform::KeyAccess::Write));
  ASSERT_EQ(Of("RegOpenKeyExW").size(), 1u);
  EXPECT_EQ(Of("RegOpenKeyExW")[0].args[2], std::uint64_t{KEY_SET_VALUE});
  // The size alone, then too little room, then the bytes.
  std::uint32_t kind = 0, size = 0;
  EXPECT_EQ(platform::QueryRegistryValue(opened.handle(), "PATH", kind, nullptr, size), platform::kRegSuccess);
  EXPECT_EQ(kind, std::uint32_t{REG_SZ});
  const std::string want = test::Utf16z("Z:\\Veltrix\\veltrix.exe");
  EXPECT_EQ(size, want.size());
  std::string data(4, '\0');
  size = 4;
  EXPECT_EQ(platform::QueryRegistryValue(opened.handle(), "PATH", kind, data.data(), size), platform::kRegMoreData);
  EXPECT_EQ(size, want.size());
  data.assign(size, '\0');
  EXPECT_EQ(platform::QueryRegistryValue(opened.handle(), "PATH", kind, data.data(), size), platform::kRegSuccess);
  EXPECT_EQ(data, want);
  // A key opened to read only is refused a write, as Windows keeps it.
  EXPECT_NE(platform::SetRegistryValue(opened.handle(), "PATH", REG_SZ, want), platform::kRegSuccess);
  EXPECT_EQ(platform::OpenRegistryKey(platform::kRegCurrentUser, key + "\\missing", platform::KeyAccess::Read).status(),
            platform::kRegFileNotFound);
}

}  // namespace
}  // namespace veltrix

#pragma once
// What the recorded build of platform/windows (recorded_system.h) asked of the
// system, and the answers a test scripts for it. Every call is logged; one
// that a test scripts to fail fails as the system would (its last error or
// its status), all others reach the real system under Wine.

#include <windows.h>
// After <windows.h>, which it builds on.
#include <shellapi.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace veltrix::test::recorder {

struct Call {
  std::string function;            // "CreateFileW"
  std::wstring name;               // the path, key or value name it was given, if any
  std::vector<std::uint64_t> args; // its other arguments, in order (see recorder.cpp for each)
  std::vector<std::wstring> texts; // its other texts, in order
};

// The calls since the last Reset(), of one function.
std::vector<Call> CallsOf(const std::string& function);
std::vector<Call>& Calls();

// The next `times` calls of `function` whose name holds `nameHas` fail with
// `code`, after `skip` such calls went through.
struct Failure {
  std::string function;
  DWORD code;
  std::wstring nameHas = L"";
  int skip = 0;
  int times = 1;
};

struct Script {
  std::vector<Failure> failures;
  // Changes what GetFileInformationByHandle reports, after the real call.
  std::function<void(BY_HANDLE_FILE_INFORMATION&)> information;
  // What FileStandardInfo says of a pending delete (Wine always says none).
  std::optional<bool> deletePending;
  // Answers of the language calls in place of the system's.
  std::optional<LANGID> displayLanguage, regionalFormat, systemLanguage;
  std::optional<UINT> codePage;  // GetACP, and what CP_ACP stands for
  // ShellExecuteExW: never reaches the shell; answers this (TRUE by default).
  std::function<BOOL(SHELLEXECUTEINFOW&)> shell;
  std::optional<HRESULT> com;  // CoInitializeEx's answer in place of the system's
  std::optional<int> messageBox;
  // FormatMessageW's text, allocated as the system allocates it, in place of the system's.
  std::optional<std::wstring> message;
  std::optional<std::wstring> modulePath, tempPath, finalPath;
  std::optional<DWORD> attributesAdded;
  std::optional<DWORD> fileType;
  // The integrity label the old file has, in SDDL ("S:(ML;;NW;;;ME)"): Wine keeps none.
  std::optional<std::wstring> label;  // GetFileType's answer: FILE_TYPE_PIPE, FILE_TYPE_CHAR...  // or'd into the attributes of every name asked
  // Runs before each call is forwarded: what another process does at that moment.
  std::function<void(const Call&)> before;
};
Script& Scripted();

// Forgets every call and every script.
void Reset();

// A fixture's guard: a clean record while it lives.
struct Scope {
  Scope() { Reset(); }
  ~Scope() { Reset(); }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
};

}  // namespace veltrix::test::recorder

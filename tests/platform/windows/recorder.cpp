// The recorder behind recorded_system.h: logs each call, fails it when a test
// scripted so, else forwards it to the real system.

#define VELTRIX_RECORDER_ITSELF
#include "tests/platform/windows/recorded_system.h"
#include "tests/platform/windows/recorder.h"

#include <sddl.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace veltrix::test::recorder {

namespace {
// Guards the log and the countdown of scripted failures. As a function-local static it is built at
// first use, so a call made during static initialization finds it ready. Being recursive, it lets
// a thread that already holds it enter CallsOf or Reset.
std::recursive_mutex& Lock() {
  static std::recursive_mutex lock;
  return lock;
}
// A std::wstring must not be built from null, so null is logged as an empty name and looks the
// same as L"" in the log.
std::wstring NameOf(LPCWSTR name) { return name ? std::wstring(name) : std::wstring(); }
// Widens a handle or pointer to the log's 64-bit arguments, so that a test can compare it with a
// known one such as HKEY_CURRENT_USER.
std::uint64_t Bits(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// Logs the call, runs what the test has at that moment, and answers the
// scripted failure's code when one applies.
std::optional<DWORD> Logged(Call call) {
  // Copied under the lock and run after it is released. The copy keeps the function alive even if
  // the hook resets or replaces the script it came from.
  std::function<void(const Call&)> before;
  std::optional<DWORD> code;
  {
    const std::lock_guard<std::recursive_mutex> hold(Lock());
    // Logged before its outcome is known, so a call that is scripted to fail is counted like any
    // other.
    Calls().push_back(call);
    before = Scripted().before;
    for (Failure& f : Scripted().failures) {
      // An empty nameHas is found in every name. Calls logged without a name, such as LockFileEx,
      // can be matched by an empty nameHas alone.
      if (f.function != call.function || f.times == 0 || call.name.find(f.nameHas) == std::wstring::npos) continue;
      // With skip 1 and times 2, the first matching call goes through, the second and third fail,
      // and the fourth goes through again. A skipped entry does not end the search: a later entry
      // may still fail this same call.
      if (f.skip > 0) {
        --f.skip;
        continue;
      }
      // The first entry that applies is used up by one and ends the search, so entries after it
      // keep their counts.
      --f.times;
      code = f.code;
      break;
    }
  }
  // Runs before the real call, and also when the call is about to fail, so a test can change the
  // world at that moment. The failure code is already chosen, but answers the hook scripts are
  // seen by the caller of Logged. A hook that itself makes a recorded call is entered again.
  if (before) before(call);
  return code;
}
}  // namespace

// Hands out the live log without taking the lock; CallsOf gives a copy that later calls do not
// change.
std::vector<Call>& Calls() {
  static std::vector<Call> calls;
  return calls;
}

// Answers in the order the calls were made, matching the system's name exactly ("CreateFileW",
// without the Recorded prefix). The result is empty when there was none.
std::vector<Call> CallsOf(const std::string& function) {
  const std::lock_guard<std::recursive_mutex> hold(Lock());
  std::vector<Call> of;
  std::copy_if(Calls().begin(), Calls().end(), std::back_inserter(of),
               [&](const Call& c) { return c.function == function; });
  return of;
}

// The live script: what a test sets here stays in force until it is changed or Reset replaces it.
Script& Scripted() {
  static Script script;
  return script;
}

// Assigning a fresh Script drops the answers, the hook and any failures not yet used, so none
// reach the next test.
void Reset() {
  const std::lock_guard<std::recursive_mutex> hold(Lock());
  Calls().clear();
  Scripted() = Script{};
}

}  // namespace veltrix::test::recorder

using veltrix::test::recorder::Call;
using veltrix::test::recorder::Bits;
using veltrix::test::recorder::Logged;
using veltrix::test::recorder::NameOf;
using veltrix::test::recorder::Scripted;

namespace {
// Fails as most system calls do: the last error is set and the call's own failure value returned.
// T comes from that value, which is why callers write DWORD{0} or HRSRC{}.
template <typename T>
T Fails(DWORD code, T answer) {
  SetLastError(code);
  return answer;
}
}  // namespace

// args: access, share, disposition, flags
HANDLE RecordedCreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                           DWORD flags, HANDLE from) {
  if (auto code = Logged({"CreateFileW", NameOf(name), {access, share, disposition, flags}, {}})) {
    return Fails(*code, INVALID_HANDLE_VALUE);
  }
  // The real call comes after the logging, so the last error its caller reads is the system's and
  // not one left by the recorder.
  return CreateFileW(name, access, share, security, disposition, flags, from);
}

// args: class, then per class: the disposition's DeleteFile; the basic
// information's attributes, creation, access, write and change times; the
// rename's ReplaceIfExists and root. texts: the rename's target.
BOOL RecordedSetFileInformationByHandle(HANDLE h, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID data, DWORD size) {
  Call call{"SetFileInformationByHandle", L"", {static_cast<std::uint64_t>(kind)}, {}};
  // The layout behind data depends on the class, so it is cast only once the class is known. Any
  // other class is logged by its number alone.
  if (kind == FileDispositionInfo) {
    call.args.push_back(static_cast<const FILE_DISPOSITION_INFO*>(data)->DeleteFile);
  } else if (kind == FileBasicInfo) {
    const auto* basic = static_cast<const FILE_BASIC_INFO*>(data);
    // The times are signed, and braces refuse a signed variable for an unsigned element, hence the
    // casts: -1 is logged as 0xFFFFFFFFFFFFFFFF. The attributes land in args[1] and the change
    // time in args[5].
    call.args.insert(call.args.end(),
                     {basic->FileAttributes, static_cast<std::uint64_t>(basic->CreationTime.QuadPart),
                      static_cast<std::uint64_t>(basic->LastAccessTime.QuadPart),
                      static_cast<std::uint64_t>(basic->LastWriteTime.QuadPart),
                      static_cast<std::uint64_t>(basic->ChangeTime.QuadPart)});
  } else if (kind == FileRenameInfo) {
    const auto* rename = static_cast<const FILE_RENAME_INFO*>(data);
    call.args.insert(call.args.end(), {static_cast<std::uint64_t>(rename->ReplaceIfExists), Bits(rename->RootDirectory)});
    // FileNameLength counts bytes, and wchar_t has two on Windows: 24 bytes make a name of 12
    // characters. Taking the length avoids relying on a terminating NUL.
    call.texts.emplace_back(rename->FileName, rename->FileNameLength / sizeof(wchar_t));
  }
  if (auto code = Logged(call)) return Fails(*code, FALSE);
  return SetFileInformationByHandle(h, kind, data, size);
}

BOOL RecordedGetFileInformationByHandle(HANDLE h, LPBY_HANDLE_FILE_INFORMATION info) {
  if (auto code = Logged({"GetFileInformationByHandle", L"", {}, {}})) return Fails(*code, FALSE);
  if (!GetFileInformationByHandle(h, info)) return FALSE;
  // Lets a test alter what the system reported, and only after success, so the function gets a
  // filled structure.
  if (Scripted().information) Scripted().information(*info);
  return TRUE;
}

// args: class
BOOL RecordedGetFileInformationByHandleEx(HANDLE h, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID data, DWORD size) {
  if (auto code = Logged({"GetFileInformationByHandleEx", L"", {static_cast<std::uint64_t>(kind)}, {}})) {
    return Fails(*code, FALSE);
  }
  if (!GetFileInformationByHandleEx(h, kind, data, size)) return FALSE;
  // Only this class has a FILE_STANDARD_INFO behind data. The script's value is optional, so a
  // scripted FALSE replaces the real answer just as TRUE does.
  if (kind == FileStandardInfo && Scripted().deletePending) {
    static_cast<FILE_STANDARD_INFO*>(data)->DeletePending = *Scripted().deletePending;
  }
  return TRUE;
}

// args: flags, length low, length high, offset low, offset high
BOOL RecordedLockFileEx(HANDLE h, DWORD flags, DWORD reserved, DWORD low, DWORD high, LPOVERLAPPED at) {
  // The offset is read here for the log, so at must not be null, which LockFileEx itself requires.
  if (auto code = Logged({"LockFileEx", L"", {flags, low, high, at->Offset, at->OffsetHigh}, {}})) {
    return Fails(*code, FALSE);
  }
  return LockFileEx(h, flags, reserved, low, high, at);
}

// args: bytes asked, whether at an offset
BOOL RecordedReadFile(HANDLE h, LPVOID buffer, DWORD want, LPDWORD got, LPOVERLAPPED at) {
  if (auto code = Logged({"ReadFile", L"", {want, at != nullptr}, {}})) return Fails(*code, FALSE);
  return ReadFile(h, buffer, want, got, at);
}

// args: bytes given
BOOL RecordedWriteFile(HANDLE h, LPCVOID buffer, DWORD want, LPDWORD put, LPOVERLAPPED at) {
  if (auto code = Logged({"WriteFile", L"", {want}, {}})) {
    // WriteFile zeroes the count before it does any work, so a scripted failure reports no bytes
    // written. The pointer may be null.
    if (put) *put = 0;
    return Fails(*code, FALSE);
  }
  return WriteFile(h, buffer, want, put, at);
}

BOOL RecordedSetEndOfFile(HANDLE h) {
  if (auto code = Logged({"SetEndOfFile", L"", {}, {}})) return Fails(*code, FALSE);
  return SetEndOfFile(h);
}

BOOL RecordedFlushFileBuffers(HANDLE h) {
  if (auto code = Logged({"FlushFileBuffers", L"", {}, {}})) return Fails(*code, FALSE);
  return FlushFileBuffers(h);
}

DWORD RecordedGetFileType(HANDLE h) {
  Logged({"GetFileType", L"", {}, {}});
  // Logged's answer is dropped above, so only fileType changes the result. The argument of
  // value_or is evaluated either way, so the real call is made even when a type is scripted.
  return Scripted().fileType.value_or(GetFileType(h));
}

DWORD RecordedGetFileAttributesW(LPCWSTR name) {
  if (auto code = Logged({"GetFileAttributesW", NameOf(name), {}, {}})) return Fails(*code, INVALID_FILE_ATTRIBUTES);
  DWORD attributes = GetFileAttributesW(name);
  // INVALID_FILE_ATTRIBUTES has all bits set and must stay recognisable as a failure, so a missing
  // file stays missing. For a real one the bits are added: 0x20 with 0x400 scripted gives 0x420.
  if (attributes != INVALID_FILE_ATTRIBUTES && Scripted().attributesAdded) attributes |= *Scripted().attributesAdded;
  return attributes;
}

BOOL RecordedGetFileAttributesExW(LPCWSTR name, GET_FILEEX_INFO_LEVELS level, LPVOID data) {
  if (auto code = Logged({"GetFileAttributesExW", NameOf(name), {}, {}})) return Fails(*code, FALSE);
  if (!GetFileAttributesExW(name, level, data)) return FALSE;
  // The cast relies on the level being GetFileExInfoStandard, whose data is this structure.
  if (Scripted().attributesAdded) static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(data)->dwFileAttributes |= *Scripted().attributesAdded;
  return TRUE;
}

// args: attributes
BOOL RecordedSetFileAttributesW(LPCWSTR name, DWORD attributes) {
  if (auto code = Logged({"SetFileAttributesW", NameOf(name), {attributes}, {}})) return Fails(*code, FALSE);
  return SetFileAttributesW(name, attributes);
}

BOOL RecordedDeleteFileW(LPCWSTR name) {
  if (auto code = Logged({"DeleteFileW", NameOf(name), {}, {}})) return Fails(*code, FALSE);
  return DeleteFileW(name);
}

BOOL RecordedRemoveDirectoryW(LPCWSTR name) {
  if (auto code = Logged({"RemoveDirectoryW", NameOf(name), {}, {}})) return Fails(*code, FALSE);
  return RemoveDirectoryW(name);
}

DWORD RecordedGetTempPathW(DWORD room, LPWSTR buffer) {
  if (auto code = Logged({"GetTempPathW", L"", {room}, {}})) return Fails(*code, DWORD{0});
  // A scripted path of 5 characters needs room for 6. With room 5 the answer is 6 and the buffer
  // is untouched; with room 6 the answer is 5, the length without the NUL. A result below the room
  // therefore means success.
  if (const auto& path = Scripted().tempPath) {
    // As the system answers: the length with its NUL when there is no room.
    if (path->size() + 1 > room) return static_cast<DWORD>(path->size() + 1);
    std::copy(path->begin(), path->end(), buffer);
    buffer[path->size()] = L'\0';
    return static_cast<DWORD>(path->size());
  }
  return GetTempPathW(room, buffer);
}

// args: flags
DWORD RecordedGetFinalPathNameByHandleW(HANDLE h, LPWSTR buffer, DWORD room, DWORD flags) {
  if (auto code = Logged({"GetFinalPathNameByHandleW", L"", {flags}, {}})) return Fails(*code, DWORD{0});
  if (const auto& path = Scripted().finalPath) {
    if (path->size() + 1 > room) return static_cast<DWORD>(path->size() + 1);
    std::copy(path->begin(), path->end(), buffer);
    buffer[path->size()] = L'\0';
    return static_cast<DWORD>(path->size());
  }
  return GetFinalPathNameByHandleW(h, buffer, room, flags);
}

// args: parts
DWORD RecordedGetSecurityInfo(HANDLE h, SE_OBJECT_TYPE type, SECURITY_INFORMATION parts, PSID* owner, PSID* group,
                              PACL* dacl, PACL* sacl, PSECURITY_DESCRIPTOR* descriptor) {
  if (auto code = Logged({"GetSecurityInfo", L"", {parts}, {}})) return *code;
  // Only a query for the label alone is answered from the script; one that asks for other parts as
  // well goes to the system.
  if (parts == LABEL_SECURITY_INFORMATION && Scripted().label) {
    // Allocated as the system allocates it: the caller frees it with LocalFree.
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(Scripted().label->c_str(), SDDL_REVISION_1, descriptor,
                                                              nullptr)) {
      return GetLastError();
    }
    // A label is kept in the SACL, so that is the list fetched here. The pointer leads into the
    // descriptor's own block and is valid only until that is freed.
    BOOL present = FALSE, defaulted = FALSE;
    GetSecurityDescriptorSacl(*descriptor, &present, sacl, &defaulted);
    return ERROR_SUCCESS;
  }
  return GetSecurityInfo(h, type, parts, owner, group, dacl, sacl, descriptor);
}

// args: parts, whether an owner, a group, an access list, a label was given
DWORD RecordedSetSecurityInfo(HANDLE h, SE_OBJECT_TYPE type, SECURITY_INFORMATION parts, PSID owner, PSID group,
                              PACL dacl, PACL sacl) {
  // The pointers are logged as 0 or 1, since their addresses would differ from run to run.
  if (auto code = Logged({"SetSecurityInfo", L"", {parts, owner != nullptr, group != nullptr, dacl != nullptr,
                                                   sacl != nullptr}, {}})) {
    return *code;
  }
  return SetSecurityInfo(h, type, parts, owner, group, dacl, sacl);
}

// args: flags, code, language
DWORD RecordedFormatMessageW(DWORD flags, LPCVOID source, DWORD code, DWORD language, LPWSTR buffer, DWORD size,
                             va_list* inserts) {
  if (auto failed = Logged({"FormatMessageW", L"", {flags, code, language}, {}})) return Fails(*failed, DWORD{0});
  // With this flag, buffer is really the address of a pointer to fill; without it the call goes to
  // the system even when a message is scripted. The text is handed over raw, with inserts such as
  // %1 still in it.
  if (const auto& text = Scripted().message; text && (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER)) {
    // The caller of an allocating FormatMessageW frees the text with LocalFree, so it has to come
    // from LocalAlloc. The extra character is the NUL, which the returned length leaves out.
    auto* copy = static_cast<wchar_t*>(LocalAlloc(LMEM_FIXED, (text->size() + 1) * sizeof(wchar_t)));
    if (!copy) return 0;
    std::memcpy(copy, text->c_str(), (text->size() + 1) * sizeof(wchar_t));
    *reinterpret_cast<LPWSTR*>(buffer) = copy;
    return static_cast<DWORD>(text->size());
  }
  return FormatMessageW(flags, source, code, language, buffer, size, inserts);
}

LANGID RecordedGetUserDefaultUILanguage() {
  Logged({"GetUserDefaultUILanguage", L"", {}, {}});
  return Scripted().displayLanguage.value_or(GetUserDefaultUILanguage());
}

LANGID RecordedGetUserDefaultLangID() {
  Logged({"GetUserDefaultLangID", L"", {}, {}});
  return Scripted().regionalFormat.value_or(GetUserDefaultLangID());
}

LCID RecordedGetUserDefaultLCID() {
  Logged({"GetUserDefaultLCID", L"", {}, {}});
  // Built from the same scripted value as GetUserDefaultLangID, so the two agree: 0x0409 with
  // SORT_DEFAULT, which is 0, gives the locale 0x00000409.
  return Scripted().regionalFormat ? MAKELCID(*Scripted().regionalFormat, SORT_DEFAULT) : GetUserDefaultLCID();
}

LANGID RecordedGetSystemDefaultUILanguage() {
  Logged({"GetSystemDefaultUILanguage", L"", {}, {}});
  return Scripted().systemLanguage.value_or(GetSystemDefaultUILanguage());
}

LANGID RecordedGetThreadUILanguage() {
  Logged({"GetThreadUILanguage", L"", {}, {}});
  // Shares systemLanguage with the system's own language, so code that asked here in place of
  // GetUserDefaultUILanguage would get a value a test can tell apart from displayLanguage.
  return Scripted().systemLanguage.value_or(GetThreadUILanguage());
}

namespace {
// An integer resource id travels in the low 16 bits of the pointer and is logged as that number,
// RT_STRING as 6. A textual name becomes all ones, a value no such id can have.
std::uint64_t ResourceName(LPCWSTR name) {
  return IS_INTRESOURCE(name) ? reinterpret_cast<std::uintptr_t>(name) : ~std::uint64_t{0};
}
}  // namespace

// args: type, name, language
HRSRC RecordedFindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language) {
  // String tables are stored in blocks of sixteen, numbered from 1: text 17 is in block 17 / 16 +
  // 1 = 2, so looking it up in German logs 6, 2, 0x0407.
  if (auto code = Logged({"FindResourceExW", L"", {ResourceName(type), ResourceName(name), language}, {}})) {
    return Fails(*code, HRSRC{});
  }
  return FindResourceExW(module, type, name, language);
}

// args: type, name
HRSRC RecordedFindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
  // The parameters come name first, but the type is logged first, so args[0] is the type for both
  // resource calls.
  if (auto code = Logged({"FindResourceW", L"", {ResourceName(type), ResourceName(name)}, {}})) {
    return Fails(*code, HRSRC{});
  }
  return FindResourceW(module, name, type);
}

// args: id
int RecordedLoadStringW(HINSTANCE module, UINT id, LPWSTR buffer, int room) {
  if (auto code = Logged({"LoadStringW", L"", {id}, {}})) return Fails(*code, 0);
  return LoadStringW(module, id, buffer, room);
}

UINT RecordedGetACP() {
  Logged({"GetACP", L"", {}, {}});
  return Scripted().codePage.value_or(GetACP());
}

// args: code page asked
BOOL RecordedGetCPInfoExW(UINT page, DWORD flags, LPCPINFOEXW info) {
  // Logged before the page is replaced, so the log shows CP_ACP when that is what was asked for.
  if (auto code = Logged({"GetCPInfoExW", L"", {page}, {}})) return Fails(*code, FALSE);
  // The system's ANSI code page is the scripted one.
  if (page == CP_ACP && Scripted().codePage) page = *Scripted().codePage;
  return GetCPInfoExW(page, flags, info);
}

// args: code page, flags. As documented, and as Wine does not check: UTF-8
// and UTF-7 take no flags but WC_ERR_INVALID_CHARS, and no default character.
int RecordedWideCharToMultiByte(UINT page, DWORD flags, LPCWCH wide, int units, LPSTR bytes, int room, LPCCH fill,
                                LPBOOL usedFill) {
  if (auto code = Logged({"WideCharToMultiByte", L"", {page, flags}, {}})) return Fails(*code, 0);
  // Must come before the UTF-8 check: with 65001 scripted, a call for CP_ACP is then held to the
  // UTF-8 rules too.
  if (page == CP_ACP && Scripted().codePage) page = *Scripted().codePage;
  if (page == CP_UTF8 || page == CP_UTF7) {
    // WC_NO_BEST_FIT_CHARS, for example, is 0x400 and survives the mask, so the call fails with
    // ERROR_INVALID_FLAGS and 0 bytes.
    if (flags & ~DWORD{WC_ERR_INVALID_CHARS}) return Fails(ERROR_INVALID_FLAGS, 0);
    if (fill || usedFill) return Fails(ERROR_INVALID_PARAMETER, 0);
  }
  return WideCharToMultiByte(page, flags, wide, units, bytes, room, fill, usedFill);
}

// name: the file; args: mask, show, whether a window; texts: verb, parameters, folder
BOOL RecordedShellExecuteExW(SHELLEXECUTEINFOW* request) {
  // Unlike NameOf, this keeps null apart from an empty text, so a test can tell a folder left out
  // from one given as "".
  const auto text = [](LPCWSTR t) { return t ? std::wstring(t) : std::wstring(L"<null>"); };
  if (auto code = Logged({"ShellExecuteExW", NameOf(request->lpFile),
                          {request->fMask, static_cast<std::uint64_t>(request->nShow), request->hwnd != nullptr},
                          {text(request->lpVerb), text(request->lpParameters), text(request->lpDirectory)}})) {
    return Fails(*code, FALSE);
  }
  // The script gets the request itself, so it can set hInstApp and the last error as the shell
  // would; its return value becomes the call's.
  if (Scripted().shell) return Scripted().shell(*request);
  // No program is started from here, even without a script. The shell reports success by a value
  // above 32, and 33 is the smallest of these.
  request->hInstApp = reinterpret_cast<HINSTANCE>(33);
  return TRUE;
}

// args: mode
HRESULT RecordedCoInitializeEx(LPVOID reserved, DWORD mode) {
  Logged({"CoInitializeEx", L"", {mode}, {}});
  // Logged's answer is dropped, so a failure is scripted through com, as an HRESULT. Without one
  // COM is really initialized on this thread.
  if (Scripted().com) return *Scripted().com;
  return CoInitializeEx(reserved, mode);
}

// name: the message; args: style; texts: title
int RecordedMessageBoxW(HWND window, LPCWSTR message, LPCWSTR title, UINT style) {
  Logged({"MessageBoxW", NameOf(message), {style, window != nullptr}, {NameOf(title)}});
  // Without a scripted answer a real box opens and waits for someone to close it.
  if (Scripted().messageBox) return *Scripted().messageBox;
  return MessageBoxW(window, message, title, style);
}

// args: room
DWORD RecordedGetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD room) {
  if (auto code = Logged({"GetModuleFileNameW", L"", {room}, {}})) return Fails(*code, DWORD{0});
  if (const auto& path = Scripted().modulePath) {
    // As the system answers: truncated to the room, NUL included, and the room returned.
    if (path->size() + 1 > room) {
      // With room 4 and a path of 10 characters, 3 are copied, the NUL goes to index 3 and 4 is
      // returned. The room must be at least 1 for this arithmetic to hold.
      std::copy(path->begin(), path->begin() + room - 1, buffer);
      buffer[room - 1] = L'\0';
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return room;
    }
    std::copy(path->begin(), path->end(), buffer);
    buffer[path->size()] = L'\0';
    // The length leaves out the NUL and so is below the room, which makes a result equal to the
    // room the sign of truncation.
    return static_cast<DWORD>(path->size());
  }
  return GetModuleFileNameW(module, buffer, room);
}

// name: the key; args: parent, options, access, whether a class, security
LSTATUS RecordedRegCreateKeyExW(HKEY parent, LPCWSTR key, DWORD reserved, LPWSTR kind, DWORD options, REGSAM access,
                                const LPSECURITY_ATTRIBUTES security, PHKEY opened, LPDWORD disposition) {
  if (auto code = Logged({"RegCreateKeyExW", NameOf(key), {Bits(parent), options, access, kind != nullptr,
                                                          security != nullptr}, {}})) {
    return static_cast<LSTATUS>(*code);
  }
  return RegCreateKeyExW(parent, key, reserved, kind, options, access, security, opened, disposition);
}

// name: the key; args: parent, options, access
LSTATUS RecordedRegOpenKeyExW(HKEY parent, LPCWSTR key, DWORD options, REGSAM access, PHKEY opened) {
  if (auto code = Logged({"RegOpenKeyExW", NameOf(key), {Bits(parent), options, access}, {}})) {
    return static_cast<LSTATUS>(*code);
  }
  return RegOpenKeyExW(parent, key, options, access, opened);
}

// name: the value; args: key, room (0 without data)
LSTATUS RecordedRegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD kind, LPBYTE data, LPDWORD size) {
  // The room is read before the real call, which overwrites *size with the size of the value. A
  // query for the size alone passes no data and is logged as 0.
  if (auto code = Logged({"RegQueryValueExW", NameOf(name), {Bits(key), data && size ? *size : 0}, {}})) {
    return static_cast<LSTATUS>(*code);
  }
  return RegQueryValueExW(key, name, reserved, kind, data, size);
}

// name: the value; args: key, kind, bytes
LSTATUS RecordedRegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD kind, const BYTE* data, DWORD size) {
  // The size is in bytes, so UTF-16 text counts two for each unit; the data itself is not logged.
  if (auto code = Logged({"RegSetValueExW", NameOf(name), {Bits(key), kind, size}, {}})) {
    return static_cast<LSTATUS>(*code);
  }
  return RegSetValueExW(key, name, reserved, kind, data, size);
}

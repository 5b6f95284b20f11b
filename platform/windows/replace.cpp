#include "platform/replace.h"

#include <windows.h>
// After windows.h, which it builds on.
#include <aclapi.h>

#include <cstring>
#include <vector>

#include "platform/error.h"
#include "platform/unique_name.h"
#include "platform/windows/handle.h"
#include "platform/windows_rules/may_replace.h"
#include "platform/windows/attributes.h"
#include "platform/windows/text.h"
#include "platform/windows_rules/error_codes.h"

namespace veltrix::platform {

namespace {
bool Denied(DWORD error) {
  return KindOfWindowsCode(static_cast<int>(error)) == ErrorKind::AccessDenied || error == win::kWriteProtect;
}

std::optional<File> CreateUnique(std::string_view base, DWORD access, DWORD share, DWORD flags) {
  for (unsigned attempt = 0;; ++attempt) {
    const std::string name = UniqueName(base, GetCurrentProcessId());
    HANDLE h = CreateFileW(Wide(name).c_str(), access, share, nullptr, CREATE_NEW, flags, nullptr);
    if (h != INVALID_HANDLE_VALUE) return File(reinterpret_cast<std::intptr_t>(h), name);
    const DWORD error = GetLastError();
    if ((error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) && attempt < 1000) continue;
    if (Denied(error)) return std::nullopt;
    ThrowSystemError(static_cast<int>(error), "Cannot create", name);
  }
}

// A file with a delete pending goes with its last handle, however the
// process ends, and meanwhile no one else may open it.
bool SetDeletePending(File& file, bool pending) {
  FILE_DISPOSITION_INFO disposition{static_cast<BOOLEAN>(pending)};
  return SetFileInformationByHandle(Handle(file), FileDispositionInfo, &disposition, sizeof disposition) != 0;
}
}  // namespace

std::optional<File> CreateFileBeside(std::string_view path) {
  // GENERIC_WRITE brings READ_CONTROL and FILE_WRITE_ATTRIBUTES; the creator
  // of a file is granted what it asks for. Pending deletion until it is
  // moved; should a volume refuse the pending delete, the handle alone, which
  // shares neither writing nor deletion, keeps the sweep of others away. It
  // shares reading: once it has the configuration's name, and until this
  // start closes it, other starts must still be able to open it to decide.
  std::optional<File> file =
      CreateUnique(path, GENERIC_READ | GENERIC_WRITE | DELETE | WRITE_DAC | WRITE_OWNER, FILE_SHARE_READ,
                   AttributesToReplace(GetFileAttributesW(Wide(path).c_str())));
  if (file) SetDeletePending(*file, true);
  return file;
}

void DiscardFileBeside(File& file) {
  if (file.native() != -1) SetDeletePending(file, true);
  file = File();
}

// Whatever the id in a name: a file its start still has open, shared with no
// one, or pending deletion, cannot be deleted, and stays.
void RemoveLeftoversBeside(std::string_view path) {
  const std::size_t slash = path.find_last_of("\\/");
  const std::string folder(slash == std::string_view::npos ? std::string_view(".") : path.substr(0, slash));
  const std::string base(path.substr(slash == std::string_view::npos ? 0 : slash + 1));
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(Wide(UniqueNamePattern(path)).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = Utf8(found.cFileName);
    if (UniqueNameProcess(name, base)) DeleteFileW(Wide(folder + "\\" + name).c_str());
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

File CreateScratchFile() {
  wchar_t folder[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, folder);
  // A folder name too long for the buffer sets no error of its own.
  if (n == 0 || n > MAX_PATH) {
    ThrowSystemError(n == 0 ? LastError() : ERROR_FILENAME_EXCED_RANGE, "Cannot find the temporary folder", "%TEMP%");
  }
  const std::string base = Utf8(std::wstring_view(folder, n)) + "veltrix";
  const DWORD flags = FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE;
  if (auto file = CreateUnique(base, GENERIC_READ | GENERIC_WRITE, 0, flags)) return std::move(*file);
  ThrowSystemError(ERROR_ACCESS_DENIED, "Cannot create", base + ".tmp");
}

void CarryIdentity(File& from, File& to) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(Handle(from), &info)) {
    const DWORD kept = info.dwFileAttributes & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                                                FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    FILE_BASIC_INFO basic{};  // times of zero stay as they are
    // Created when the old one was, as ReplaceFileW would leave it.
    basic.CreationTime.LowPart = info.ftCreationTime.dwLowDateTime;
    basic.CreationTime.HighPart = static_cast<LONG>(info.ftCreationTime.dwHighDateTime);
    basic.FileAttributes = kept ? kept : FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(Handle(to), FileBasicInfo, &basic, sizeof basic);
  }
  PSID owner = nullptr;
  PSID group = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const SECURITY_INFORMATION parts = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION |
                                     DACL_SECURITY_INFORMATION;
  if (GetSecurityInfo(Handle(from), SE_FILE_OBJECT, parts, &owner, &group, &dacl, nullptr, &descriptor) !=
      ERROR_SUCCESS) {
    return;
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(descriptor, &control, &revision);
  const SECURITY_INFORMATION inheritance =
      (control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION;
  // Giving the file another owner takes a privilege; without it the access
  // list alone is carried.
  if (SetSecurityInfo(Handle(to), SE_FILE_OBJECT, parts | inheritance, owner, group, dacl, nullptr) !=
      ERROR_SUCCESS) {
    SetSecurityInfo(Handle(to), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | inheritance, nullptr, nullptr, dacl,
                    nullptr);
  }
  LocalFree(descriptor);
  // The integrity label on its own: one above this process's level is refused
  // and must not cost the rest. Without it, a file labelled to keep programs
  // of lower integrity from writing would let them in once rewritten elevated.
  PACL label = nullptr;
  if (GetSecurityInfo(Handle(from), SE_FILE_OBJECT, LABEL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, &label,
                      &descriptor) == ERROR_SUCCESS) {
    if (label && label->AceCount > 0) {
      SetSecurityInfo(Handle(to), SE_FILE_OBJECT, LABEL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, label);
    }
    LocalFree(descriptor);
  }
}

// One rename, which replaces the old file in a single step. ReplaceFileW is
// not: it first moves the old file aside (Wine to a temporary name of its own,
// left behind when it fails), and it fails outright when another start
// replaces the file at the same time.
// The file system checks the access list before sharing, so the start's own
// handle, which shares no deletion, turns a right to delete into a sharing
// violation and a refusal still shows. Sharing no deletion either, the probe
// refuses an editor's delete in its moment rather than leaving it pending.
bool MayReplace(std::string_view path) {
  HANDLE h = CreateFileW(Wide(path).c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  const DWORD error = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  return MayReplaceGiven(DeleteAccessOf(error));
}

// Through the handle, which no one else can have: no other process can take
// or change the file between its last write and its move.
void MoveOver(File& from, std::string_view to) {
  const std::wstring target = Wide(to);
  std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = TRUE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  std::memcpy(info->FileName, target.c_str(), (target.size() + 1) * sizeof(wchar_t));
  if (!SetDeletePending(from, false)) {
    // Still pending, the delete would take the configuration with it once the
    // moved file is closed: never move it so. (A volume that took no pending
    // delete in the first place refuses this too, and has none to fear.)
    const int error = LastError();
    FILE_STANDARD_INFO standard{};
    if (!GetFileInformationByHandleEx(Handle(from), FileStandardInfo, &standard, sizeof standard) ||
        standard.DeletePending) {
      ThrowSystemError(error, "Cannot replace", to);
    }
  }
  if (!SetFileInformationByHandle(Handle(from), FileRenameInfo, info, static_cast<DWORD>(buffer.size()))) {
    const int error = LastError();
    SetDeletePending(from, true);
    ThrowSystemError(error, "Cannot replace", to);
  }
}

bool IsSharingConflict(int code) { return IsWindowsSharingConflict(code); }

}  // namespace veltrix::platform

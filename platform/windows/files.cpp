#include "platform/files.h"

#include <windows.h>
// After windows.h, which it builds on.
#include <aclapi.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/clock.h"
#include "platform/error.h"
#include "platform/windows/may_replace.h"
#include "platform/unique_name.h"
#include "platform/utf16.h"
#include "platform/windows/name.h"
#include "platform/windows/text.h"

namespace veltrix::platform {

namespace {
HANDLE Handle(const File& file) { return reinterpret_cast<HANDLE>(file.native()); }

bool StartsWith(std::wstring_view text, std::wstring_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// NUL, CON, COM1 and \\.\pipe\x resolve into the device namespace; asking for
// their attributes could open them, so they are turned away first.
bool NamesDevice(const std::wstring& path) {
  const DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return true;
  std::wstring full(n, L'\0');
  const DWORD written = GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
  if (written == 0 || written >= n) return true;
  full.resize(written);
  if (StartsWith(full, L"\\\\.\\")) return true;
  if (StartsWith(full, L"\\\\?\\")) {
    const std::wstring_view rest = std::wstring_view(full).substr(4);
    const bool drive = rest.size() >= 2 && rest[1] == L':';
    return !drive && !StartsWith(rest, L"UNC\\");
  }
  return false;
}
// The attributes of a link are its own; what it points to is asked through a
// handle that reads no data, so nothing that is not a file on disk counts.
std::optional<std::uint64_t> LinkedFileLength(const std::wstring& path) {
  HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool file = GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
                    !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  CloseHandle(h);
  if (!file) return std::nullopt;
  return (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}
}  // namespace

std::optional<std::uint64_t> RegularFileLength(std::string_view path) {
  const std::wstring wide = Wide(path);
  if (wide.empty() || NamesDevice(wide)) return std::nullopt;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return LinkedFileLength(wide);
  if (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) return std::nullopt;
  return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool ResetAttributes(std::string_view path) {
  return SetFileAttributesW(Wide(path).c_str(), FILE_ATTRIBUTE_NORMAL) != 0;
}

std::uint32_t AttributesToReplace(std::uint32_t oldAttributes) {
  if (oldAttributes != INVALID_FILE_ATTRIBUTES && (oldAttributes & FILE_ATTRIBUTE_ENCRYPTED)) {
    return FILE_ATTRIBUTE_ENCRYPTED;
  }
  return FILE_ATTRIBUTE_NORMAL;
}

Name NameOf(std::uint32_t attributes, std::uint64_t length) {
  if (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) return {NameKind::Other};
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return {NameKind::Folder};
  return {NameKind::File, length};
}

// The attributes of a reparse point are its own, not its target's.
Name LookUpName(std::string_view path) {
  const std::wstring wide = Wide(path);
  if (wide.empty()) return {};
  if (NamesDevice(wide)) return {NameKind::Other};
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) return {};
  return NameOf(data.dwFileAttributes, (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

bool ResetNameAttributes(std::string_view path) {
  const std::wstring wide = Wide(path);
  if (wide.empty() || NamesDevice(wide)) return false;
  // Opened as itself, so a link's own attributes change, never its target's.
  HANDLE h = CreateFileW(wide.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  FILE_BASIC_INFO basic{};  // times of zero stay as they are
  basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  const bool reset = SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic) != 0;
  CloseHandle(h);
  return reset;
}

// Both calls remove a link itself, never its target; only the second takes a
// link to a folder (a junction, a folder symbolic link).
bool RemoveFile(std::string_view path) {
  const std::wstring wide = Wide(path);
  if (DeleteFileW(wide.c_str())) return true;
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  const DWORD folderLink = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & folderLink) == folderLink &&
         RemoveDirectoryW(wide.c_str());
}

File::File(File&& other) noexcept : handle_(other.handle_), path_(std::move(other.path_)) {
  other.handle_ = -1;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (handle_ != -1) CloseHandle(Handle(*this));
    handle_ = other.handle_;
    path_ = std::move(other.path_);
    other.handle_ = -1;
  }
  return *this;
}

File::~File() {
  if (handle_ != -1) CloseHandle(Handle(*this));
}

namespace {
File Open(std::string_view path, DWORD access, DWORD share, DWORD disposition, std::string_view action) {
  HANDLE h = CreateFileW(Wide(path).c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) ThrowSystemError(LastError(), action, path);
  return File(reinterpret_cast<std::intptr_t>(h), std::string(path));
}
}  // namespace

File OpenForReading(std::string_view path) {
  return Open(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
              "Cannot open");
}

File CreateForWriting(std::string_view path) {
  const std::wstring wide = Wide(path);
  // As itself: a reparse point that has the name is opened, never followed.
  const DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE && LastError() == ERROR_FILE_EXISTS) {
    // Asking what the name is needs the right to read its attributes.
    h = CreateFileW(wide.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                    flags, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    if (h != INVALID_HANDLE_VALUE &&
        (!GetFileInformationByHandle(h, &info) || GetFileType(h) != FILE_TYPE_DISK ||
         (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) ||
         info.nNumberOfLinks != 1)) {
      CloseHandle(h);
      h = INVALID_HANDLE_VALUE;
      SetLastError(ERROR_FILE_EXISTS);
    }
    if (h != INVALID_HANDLE_VALUE && !SetEndOfFile(h)) {
      const int error = LastError();
      CloseHandle(h);
      ThrowSystemError(error, "Cannot create", path);
    }
  }
  if (h == INVALID_HANDLE_VALUE) ThrowSystemError(LastError(), "Cannot create", path);
  return File(reinterpret_cast<std::intptr_t>(h), std::string(path));
}

std::size_t ReadSome(File& file, std::span<char> buffer) {
  DWORD got = 0;
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
  if (!ReadFile(Handle(file), buffer.data(), want, &got, nullptr)) {
    ThrowSystemError(LastError(), "Cannot read", file.path());
  }
  return got;
}

void WriteAll(File& file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD put = 0;
    if (!WriteFile(Handle(file), bytes.data(), want, &put, nullptr)) {
      ThrowSystemError(LastError(), "Cannot write", file.path());
    }
    bytes.remove_prefix(put);
  }
}

// Windows copies parts of files only between whole files (CopyFile) or by
// block cloning on volumes that have it (ReFS); the bytes go through memory
// here, in pieces as large as the launcher's reads.
std::uint64_t CopyRange(File& from, std::uint64_t offset, std::uint64_t length, File& to) {
  LARGE_INTEGER position;
  const LARGE_INTEGER here{};
  if (!SetFilePointerEx(Handle(from), here, &position, FILE_CURRENT)) {
    ThrowSystemError(LastError(), "Cannot read", from.path());
  }
  constexpr DWORD kBuffer = DWORD{1} << 19;
  const std::unique_ptr<char[]> buffer(new char[kBuffer]);
  std::uint64_t done = 0;
  while (done < length) {
    // A read at an offset moves the position of a handle opened for
    // synchronous use; it is put back below.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset + done);
    at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::uint64_t>(length - done, kBuffer));
    if (!ReadFile(Handle(from), buffer.get(), want, &got, &at)) {
      const DWORD error = GetLastError();
      if (error != ERROR_HANDLE_EOF) ThrowSystemError(static_cast<int>(error), "Cannot read", from.path());
      got = 0;
    }
    if (got == 0) break;
    WriteAll(to, {buffer.get(), got});
    done += got;
  }
  if (!SetFilePointerEx(Handle(from), position, nullptr, FILE_BEGIN)) {
    ThrowSystemError(LastError(), "Cannot seek", from.path());
  }
  return done;
}

void FlushToDisk(File& file) {
  if (!FlushFileBuffers(Handle(file))) ThrowSystemError(LastError(), "Cannot flush", file.path());
}

void Close(File& file) {
  if (file.handle_ == -1) return;
  HANDLE h = Handle(file);
  file.handle_ = -1;
  if (!CloseHandle(h)) ThrowSystemError(LastError(), "Cannot close", file.path());
}

File OpenForUpdate(std::string_view path) {
  return Open(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
              "Cannot write");
}

void EndFileHere(File& file) {
  if (!SetEndOfFile(Handle(file))) ThrowSystemError(LastError(), "Cannot write", file.path());
}

void SeekTo(File& file, std::uint64_t offset) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(Handle(file), to, nullptr, FILE_BEGIN)) ThrowSystemError(LastError(), "Cannot seek", file.path());
}

// The bytes past the old end are written out, so that the volume gives them
// their clusters now, whatever it would leave for later (sparse files, file
// systems that extend lazily).
void ReserveLength(File& file, std::uint64_t length) {
  LARGE_INTEGER size;
  LARGE_INTEGER at;
  const LARGE_INTEGER here{};
  if (!GetFileSizeEx(Handle(file), &size) || !SetFilePointerEx(Handle(file), here, &at, FILE_CURRENT)) {
    ThrowSystemError(LastError(), "Cannot reserve space for", file.path());
  }
  if (static_cast<std::uint64_t>(size.QuadPart) >= length) return;
  SeekTo(file, static_cast<std::uint64_t>(size.QuadPart));
  static const char zeros[65536] = {};
  for (std::uint64_t left = length - static_cast<std::uint64_t>(size.QuadPart); left > 0;) {
    const DWORD want = static_cast<DWORD>(std::min<std::uint64_t>(left, sizeof zeros));
    DWORD put = 0;
    if (!WriteFile(Handle(file), zeros, want, &put, nullptr)) {
      const int error = LastError();
      // What did fit goes again: the file holds its old bytes alone.
      SeekTo(file, static_cast<std::uint64_t>(size.QuadPart));
      SetEndOfFile(Handle(file));
      ThrowSystemError(error, "Cannot reserve space for", file.path());
    }
    left -= put;
  }
  SeekTo(file, static_cast<std::uint64_t>(at.QuadPart));
}

namespace {
bool Denied(DWORD error) { return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT; }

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
  HANDLE search = FindFirstFileW(Wide(std::string(path) + ".*.tmp").c_str(), &found);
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

std::optional<std::string> LinkTarget(std::string_view path) {
  const std::wstring wide = Wide(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return std::nullopt;
  HANDLE h = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  std::wstring final(MAX_PATH, L'\0');
  DWORD n = GetFinalPathNameByHandleW(h, final.data(), static_cast<DWORD>(final.size()), VOLUME_NAME_DOS);
  if (n >= final.size()) {
    final.resize(n);
    n = GetFinalPathNameByHandleW(h, final.data(), static_cast<DWORD>(final.size()), VOLUME_NAME_DOS);
  }
  CloseHandle(h);
  if (n == 0 || n >= final.size()) return std::nullopt;
  final.resize(n);
  // "\\?\C:\..." and "\\?\UNC\server\..." in their everyday forms.
  if (StartsWith(final, L"\\\\?\\UNC\\")) return Utf8(L"\\" + final.substr(7));
  if (StartsWith(final, L"\\\\?\\")) return Utf8(final.substr(4));
  return Utf8(final);
}

// One rename, which replaces the old file in a single step. ReplaceFileW is
// not: it first moves the old file aside (Wine to a temporary name of its own,
// left behind when it fails), and it fails outright when another start
// replaces the file at the same time.
static_assert(kErrorFileNotFound == ERROR_FILE_NOT_FOUND && kErrorPathNotFound == ERROR_PATH_NOT_FOUND &&
              kErrorAccessDenied == ERROR_ACCESS_DENIED && kErrorSharingViolation == ERROR_SHARING_VIOLATION &&
              kErrorLockViolation == ERROR_LOCK_VIOLATION);

bool MayReplace(std::string_view path) {
  HANDLE h = CreateFileW(Wide(path).c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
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

bool LockWithin(File& file, FileLock kind, std::chrono::milliseconds limit) {
  // One byte far past any end of the file stands for the whole of it, so the
  // lock never blocks a read or a write of the data itself.
  const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (kind == FileLock::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  bool failed = false;
  const bool locked = RetryWithin(limit, [&] {
    OVERLAPPED where{};
    where.OffsetHigh = 0x7FFFFFFF;
    if (LockFileEx(Handle(file), flags, 0, 1, 0, &where)) return true;
    failed = GetLastError() != ERROR_LOCK_VIOLATION;
    return failed;
  }, kLockPoll, kLockPoll);
  return locked && !failed;
}

bool IsSharingConflict(int code) {
  return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION || code == ERROR_ACCESS_DENIED;
}

std::optional<std::string> ToAnsiCodePage(std::string_view text) {
  // A lone surrogate has no form in any code page, UTF-8 included.
  if (!IsWellFormedUtf8(text)) return std::nullopt;
  const std::wstring wide = Wide(text);
  if (wide.empty()) return std::string();
  const UINT page = GetACP();
  if (page == CP_UTF8) return std::string(text);
  BOOL usedDefault = FALSE;
  const int n = WideCharToMultiByte(page, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                                    nullptr, 0, nullptr, &usedDefault);
  if (n == 0 || usedDefault) return std::nullopt;
  std::string ansi(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(page, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), ansi.data(), n,
                      nullptr, &usedDefault);
  if (usedDefault) return std::nullopt;
  return ansi;
}

std::bitset<256> AnsiLeadBytes() {
  std::bitset<256> lead;
  CPINFOEXW info{};
  if (!GetCPInfoExW(CP_ACP, 0, &info)) return lead;
  // Pairs of first and last byte, ended by a pair of zeros.
  for (int i = 0; i + 1 < MAX_LEADBYTES && (info.LeadByte[i] || info.LeadByte[i + 1]); i += 2) {
    for (unsigned b = info.LeadByte[i]; b <= info.LeadByte[i + 1]; ++b) lead.set(b);
  }
  return lead;
}

std::optional<std::string> ShortPathName(std::string_view path) {
  const std::wstring wide = Wide(path);
  const DWORD n = GetShortPathNameW(wide.c_str(), nullptr, 0);
  if (n == 0) return std::nullopt;
  std::wstring shortPath(n, L'\0');
  const DWORD written = GetShortPathNameW(wide.c_str(), shortPath.data(), n);
  if (written == 0 || written >= n) return std::nullopt;
  shortPath.resize(written);
  return Utf8(shortPath);
}

}  // namespace veltrix::platform

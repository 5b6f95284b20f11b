#include "platform/file.h"

#include <windows.h>

#include <algorithm>
#include <memory>

#include "platform/clock.h"
#include "platform/error.h"
#include "platform/windows/handle.h"
#include "platform/windows/text.h"
#include "platform/windows_rules/error_codes.h"

namespace veltrix::platform {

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

// Neither handle shares deletion: an editor's delete while a start holds the
// file would stay pending, keep the name taken from its next create (the
// delete rules before Windows 10's POSIX ones, FAT, network shares) and take
// the file once the start closes. Refused, it leaves the file where it is.
// The update handle shares no writing either: an editor that holds the file
// to save through it refuses the open, and one that opens it to save is
// refused, its save failing whole instead of mixing with the start's text.
File OpenForReading(std::string_view path) {
  return Open(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, "Cannot open");
}

bool IsSharingViolation(int code) { return code == win::kSharingViolation; }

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
  return Open(path, GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING, "Cannot write");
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

}  // namespace veltrix::platform

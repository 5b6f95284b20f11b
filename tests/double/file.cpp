// The double's open files: plain POSIX descriptors; locks are flock's.

#include "platform/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/clock.h"
#include "platform/error.h"
#include "tests/double/descriptor.h"
#include "tests/double/host_path.h"

namespace veltrix::platform {

namespace {
File Open(std::string_view path, int flags, std::string_view action) {
  const int fd = ::open(HostPath(path).c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) ThrowSystemError(errno, action, path);
  return File(fd, std::string(path));
}
}  // namespace

File::File(File&& other) noexcept : handle_(other.handle_), path_(std::move(other.path_)) { other.handle_ = -1; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = std::exchange(other.handle_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

File::~File() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

File OpenForReading(std::string_view path) { return Open(path, O_RDONLY, "Cannot open"); }

File CreateForWriting(std::string_view path) {
  const std::string host = HostPath(path);
  int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0 && errno == EEXIST) {
    // Never through a link, never blocking on a FIFO.
    fd = ::open(host.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ELOOP) errno = EEXIST;
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || ::ftruncate(fd, 0) != 0)) {
      ::close(fd);
      fd = -1;
      errno = EEXIST;
    }
  }
  if (fd < 0) ThrowSystemError(errno, "Cannot create", path);
  return File(fd, std::string(path));
}

std::size_t ReadSome(File& file, std::span<char> buffer) {
  for (;;) {
    const ssize_t n = ::read(Fd(file), buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) ThrowSystemError(errno, "Cannot read", file.path());
  }
}

void WriteAll(File& file, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(Fd(file), bytes.data(), bytes.size());
    if (n < 0 && errno != EINTR) ThrowSystemError(errno, "Cannot write", file.path());
    if (n > 0) bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::uint64_t CopyRange(File& from, std::uint64_t offset, std::uint64_t length, File& to) {
  constexpr std::size_t kBuffer = std::size_t{1} << 19;
  const std::unique_ptr<char[]> buffer(new char[kBuffer]);
  std::uint64_t done = 0;
  while (done < length) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, kBuffer));
    const ssize_t n = ::pread(Fd(from), buffer.get(), want, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ThrowSystemError(errno, "Cannot read", from.path());
    if (n == 0) break;
    WriteAll(to, {buffer.get(), static_cast<std::size_t>(n)});
    done += static_cast<std::uint64_t>(n);
  }
  return done;
}

void FlushToDisk(File& file) {
  if (::fsync(Fd(file)) != 0) ThrowSystemError(errno, "Cannot flush", file.path());
}

void Close(File& file) {
  if (file.handle_ < 0) return;
  const int fd = std::exchange(file.handle_, -1);
  if (::close(fd) != 0 && errno != EINTR) ThrowSystemError(errno, "Cannot close", file.path());
}

File OpenForUpdate(std::string_view path) { return Open(path, O_WRONLY, "Cannot write"); }

void EndFileHere(File& file) {
  const off_t end = ::lseek(Fd(file), 0, SEEK_CUR);
  if (end < 0 || ::ftruncate(Fd(file), end) != 0) ThrowSystemError(errno, "Cannot write", file.path());
}

void SeekTo(File& file, std::uint64_t offset) {
  if (::lseek(Fd(file), static_cast<off_t>(offset), SEEK_SET) < 0) ThrowSystemError(errno, "Cannot seek", file.path());
}

void ReserveLength(File& file, std::uint64_t length) {
  struct stat st {};
  if (::fstat(Fd(file), &st) != 0) ThrowSystemError(errno, "Cannot reserve space for", file.path());
  const auto old = static_cast<std::uint64_t>(st.st_size);
  if (length <= old) return;
  const int rc = ::posix_fallocate(Fd(file), static_cast<off_t>(old), static_cast<off_t>(length - old));
  if (rc != 0) {
    // ext4 grows the file before it finds no room: the old text stays as it was.
    [[maybe_unused]] const int ignored = ::ftruncate(Fd(file), static_cast<off_t>(old));
    ThrowSystemError(rc, "Cannot reserve space for", file.path());
  }
}

bool LockWithin(File& file, FileLock kind, std::chrono::milliseconds limit) {
  const int operation = (kind == FileLock::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  bool failed = false;
  const bool locked = RetryWithin(limit, [&] {
    if (::flock(Fd(file), operation) == 0) return true;
    failed = errno != EWOULDBLOCK && errno != EINTR;
    return failed;
  }, kLockPoll, kLockPoll);
  return locked && !failed;
}

// An open here does not care who else has the file open.
bool IsSharingViolation(int) { return false; }

}  // namespace veltrix::platform

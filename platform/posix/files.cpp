#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/error.h"
#include "platform/posix/host_path.h"

namespace veltrix::platform {

std::optional<std::uint64_t> RegularFileLength(std::string_view path) {
  struct stat st {};
  if (::stat(HostPath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

bool ResetAttributes(std::string_view path) {
  const std::string host = HostPath(path);
  struct stat st {};
  if (::stat(host.c_str(), &st) != 0) return false;
  if (st.st_mode & S_IWUSR) return true;
  return ::chmod(host.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0;
}

Name LookUpName(std::string_view path) {
  struct stat st {};
  if (::lstat(HostPath(path).c_str(), &st) != 0) return {};
  if (S_ISREG(st.st_mode)) return {NameKind::File, static_cast<std::uint64_t>(st.st_size)};
  if (S_ISDIR(st.st_mode)) return {NameKind::Folder};
  return {NameKind::Other};
}

bool ResetNameAttributes(std::string_view path) {
  const std::string host = HostPath(path);
  struct stat st {};
  if (::lstat(host.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
  if (st.st_mode & S_IWUSR) return true;
  // Refused, rather than followed, should a link have taken the name since.
  return ::fchmodat(AT_FDCWD, host.c_str(), (st.st_mode & 07777) | S_IWUSR, AT_SYMLINK_NOFOLLOW) == 0;
}

bool RemoveFile(std::string_view path) { return ::unlink(HostPath(path).c_str()) == 0; }

File::File(File&& other) noexcept : handle_(other.handle_), path_(std::move(other.path_)) {
  other.handle_ = -1;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = other.handle_;
    path_ = std::move(other.path_);
    other.handle_ = -1;
  }
  return *this;
}

File::~File() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

namespace {
File Open(std::string_view path, int flags, std::string_view action) {
  const int fd = ::open(HostPath(path).c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) ThrowSystemError(errno, action, path);
  return File(fd, std::string(path));
}

int Fd(const File& file) { return static_cast<int>(file.native()); }
}  // namespace

File OpenForReading(std::string_view path) { return Open(path, O_RDONLY, "Cannot open"); }

File CreateForWriting(std::string_view path) {
  const std::string host = HostPath(path);
  int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0 && errno == EEXIST) {
    // Not blocking on a FIFO, not following a link.
    fd = ::open(host.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ELOOP) errno = EEXIST;
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1)) {
      ::close(fd);
      fd = -1;
      errno = EEXIST;
    }
    if (fd >= 0 && ::ftruncate(fd, 0) != 0) {
      const int error = errno;
      ::close(fd);
      ThrowSystemError(error, "Cannot create", path);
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
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowSystemError(errno, "Cannot write", file.path());
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void FlushToDisk(File& file) {
  if (::fsync(Fd(file)) != 0) ThrowSystemError(errno, "Cannot flush", file.path());
}

void Close(File& file) {
  if (file.handle_ < 0) return;
  const int fd = Fd(file);
  file.handle_ = -1;
  if (::close(fd) != 0 && errno != EINTR) ThrowSystemError(errno, "Cannot close", file.path());
}

File OpenForUpdate(std::string_view path) { return Open(path, O_WRONLY, "Cannot write"); }

void EndFileHere(File& file) {
  const off_t end = ::lseek(Fd(file), 0, SEEK_CUR);
  if (end < 0 || ::ftruncate(Fd(file), end) != 0) ThrowSystemError(errno, "Cannot write", file.path());
}

namespace {
// Unique among running processes by the process id; a name left by an
// earlier process of the same id is skipped by the exclusive create.
std::string UniqueName(std::string_view base) {
  static unsigned counter = 0;
  char suffix[40];
  std::snprintf(suffix, sizeof suffix, ".%lx-%x.tmp", static_cast<unsigned long>(::getpid()), counter++);
  return std::string(base) + suffix;
}

bool Denied(int error) { return error == EACCES || error == EPERM || error == EROFS; }

std::optional<File> CreateUnique(std::string_view base, mode_t mode) {
  for (unsigned attempt = 0;; ++attempt) {
    const std::string name = UniqueName(base);
    const int fd = ::open(HostPath(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) return File(fd, name);
    if (errno == EEXIST && attempt < 1000) continue;
    if (Denied(errno)) return std::nullopt;
    ThrowSystemError(errno, "Cannot create", name);
  }
}
}  // namespace

std::optional<File> CreateFileBeside(std::string_view path) { return CreateUnique(path, 0666); }

File CreateTemporaryFile() {
  const char* folder = std::getenv("TMPDIR");
  const std::string base = std::string(folder && *folder ? folder : "/tmp") + "/veltrix";
  // Only this process reads it back.
  if (auto file = CreateUnique(base, 0600)) return std::move(*file);
  ThrowSystemError(errno, "Cannot create", base + ".tmp");
}

void MoveOver(std::string_view from, std::string_view to) {
  const std::string target = HostPath(to);
  if (::rename(HostPath(from).c_str(), target.c_str()) != 0) ThrowSystemError(errno, "Cannot replace", to);
  // The new name itself is made durable through the folder.
  const auto slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

bool LockWithin(File& file, FileLock kind, std::chrono::milliseconds limit) {
  const int operation = (kind == FileLock::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  const auto giveUp = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (::flock(Fd(file), operation) == 0) return true;
    if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() > giveUp) return false;
    ::usleep(10000);
  }
}

// A rename here does not care who has the file open.
bool IsSharingConflict(int) { return false; }

// The stand-in's ANSI code page is UTF-8, which holds every character.
std::optional<std::string> ToAnsiCodePage(std::string_view text) { return std::string(text); }

std::optional<std::string> ShortPathName(std::string_view) { return std::nullopt; }

}  // namespace veltrix::platform

// The double's files: plain POSIX calls. A new file beside another is named
// from the start and renamed over it; locks are flock's; a new file takes
// the owner and permission bits of the one it replaces.

#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <utility>

#include "platform/clock.h"
#include "platform/error.h"
#include "platform/unique_name.h"
#include "tests/double/host_path.h"

namespace veltrix::platform {

namespace {
int Fd(const File& file) { return static_cast<int>(file.native()); }

File Open(std::string_view path, int flags, std::string_view action) {
  const int fd = ::open(HostPath(path).c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) ThrowSystemError(errno, action, path);
  return File(fd, std::string(path));
}

// Gives the owner write permission and keeps the other bits: 0444 becomes 0644. A file that has it
// already is left untouched.
bool ResetWith(const std::string& host, const struct stat& st) {
  if (st.st_mode & S_IWUSR) return true;
  return ::fchmodat(AT_FDCWD, host.c_str(), (st.st_mode & 07777) | S_IWUSR, 0) == 0;
}

bool Denied(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// "<base>.<pid>-<n>.tmp", made anew; "not found" where the folder takes no new file.
std::optional<File> CreateUnique(std::string_view base) {
  // O_EXCL makes the open fail on a name that exists, so an existing file is not taken over. A
  // taken name is tried again up to 1000 times.
  for (unsigned attempt = 0;; ++attempt) {
    const std::string name = UniqueName(base, static_cast<unsigned long>(::getpid()));
    const int fd = ::open(HostPath(name).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return File(fd, name);
    if (errno == EEXIST && attempt < 1000) continue;
    if (Denied(errno)) return std::nullopt;
    ThrowSystemError(errno, "Cannot create", name);
  }
}

std::string FolderOf(const std::string& host) {
  // "a.txt" gives ".", "/a.txt" gives "/" and "/x/a.txt" gives "/x".
  const auto slash = host.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : host.substr(0, slash);
}
}  // namespace

std::optional<std::uint64_t> RegularFileLength(std::string_view path) {
  struct stat st {};
  if (::stat(HostPath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

bool ResetAttributes(std::string_view path) {
  struct stat st {};
  const std::string host = HostPath(path);
  return ::stat(host.c_str(), &st) == 0 && ResetWith(host, st);
}

Name LookUpName(std::string_view path) {
  struct stat st {};
  // lstat, unlike the stat in RegularFileLength, does not follow a link, so a link is Other even
  // when it leads to a file.
  if (::lstat(HostPath(path).c_str(), &st) != 0) return {};
  if (S_ISREG(st.st_mode)) return {NameKind::File, static_cast<std::uint64_t>(st.st_size)};
  if (S_ISDIR(st.st_mode)) return {NameKind::Folder};
  return {NameKind::Other};
}

bool ResetNameAttributes(std::string_view path) {
  struct stat st {};
  const std::string host = HostPath(path);
  // A link is turned away first because fchmodat with no flags would change the file it leads to.
  return ::lstat(host.c_str(), &st) == 0 && !S_ISLNK(st.st_mode) && ResetWith(host, st);
}

bool RemoveFile(std::string_view path) { return ::unlink(HostPath(path).c_str()) == 0; }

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
  // O_EXCL makes a new file in one step. Only when the name exists is the existing file opened
  // instead, and it is emptied only after the checks show a regular file with a single name.
  int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0 && errno == EEXIST) {
    // Never through a link, never blocking on a FIFO.
    fd = ::open(host.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ELOOP) errno = EEXIST;
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || ::ftruncate(fd, 0) != 0)) {
      ::close(fd);
      fd = -1;
      // Set after the close, which may change errno; a file refused by these checks is thus
      // reported as existing.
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
    // pread takes its own offset, so the read position of from does not move, while to is written
    // from where it stands.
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
  // Cleared before the close, so the destructor does not close the same descriptor again even when
  // this throws. Unlike the destructor, Close reports a failure, such as that of a write the
  // system had put off.
  const int fd = std::exchange(file.handle_, -1);
  if (::close(fd) != 0 && errno != EINTR) ThrowSystemError(errno, "Cannot close", file.path());
}

File OpenForUpdate(std::string_view path) { return Open(path, O_WRONLY, "Cannot write"); }

void EndFileHere(File& file) {
  // Cuts the file at the current position, so the caller writes or seeks first: after 10 bytes
  // written over the start of a 100-byte file, 10 remain.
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
  // Never shortens. With 100 bytes present and 250 asked for, only the 150 from offset 100 are
  // reserved.
  if (length <= old) return;
  // posix_fallocate returns its error and does not set errno, so rc is what gets thrown.
  const int rc = ::posix_fallocate(Fd(file), static_cast<off_t>(old), static_cast<off_t>(length - old));
  if (rc != 0) {
    // ext4 grows the file before it finds no room: the old text stays as it was.
    [[maybe_unused]] const int ignored = ::ftruncate(Fd(file), static_cast<off_t>(old));
    ThrowSystemError(rc, "Cannot reserve space for", file.path());
  }
}

// Its maker holds a lock on it for as long as it is open: the sweep of
// another start takes only what it can lock.
std::optional<File> CreateFileBeside(std::string_view path) {
  for (;;) {
    std::optional<File> file = CreateUnique(path);
    if (!file) return file;
    // Swept between its making and its lock: made again.
    struct stat named {}, open {};
    // The lock may land on a file whose name is already gone or taken by another. Only when the
    // name still leads to the same device and inode is the file handed out; otherwise it is
    // dropped and a new one is made.
    if (::flock(Fd(*file), LOCK_EX | LOCK_NB) == 0 && ::stat(HostPath(file->path()).c_str(), &named) == 0 &&
        ::fstat(Fd(*file), &open) == 0 && named.st_ino == open.st_ino && named.st_dev == open.st_dev) {
      return file;
    }
  }
}

void DiscardFileBeside(File& file) {
  // Unlinked while still open; the assignment then closes it and so releases the lock.
  if (file.native() >= 0) ::unlink(HostPath(file.path()).c_str());
  file = File();
}

// What no process holds any more, whatever the id in its name.
void RemoveLeftoversBeside(std::string_view path) {
  const std::string host = HostPath(path);
  DIR* entries = ::opendir(FolderOf(host).c_str());
  if (!entries) return;
  while (const dirent* entry = ::readdir(entries)) {
    // Without a slash rfind gives npos, and adding 1 wraps to 0, so the whole path is the base
    // name.
    if (!UniqueNameProcess(entry->d_name, host.substr(host.rfind('/') + 1))) continue;
    const int fd = ::openat(::dirfd(entries), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    // A maker still at work holds its lock, so this fails at once and the file stays. Closing the
    // descriptor gives the lock back.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlinkat(::dirfd(entries), entry->d_name, 0);
    ::close(fd);
  }
  ::closedir(entries);
}

File CreateScratchFile() {
  const char* variable = std::getenv("TMPDIR");
  const std::string folder = variable && *variable ? variable : "/tmp";
  std::optional<File> file = CreateUnique(folder + "/veltrix");
  if (!file) ThrowSystemError(EACCES, "Cannot create", folder + "/veltrix.tmp");
  ::unlink(HostPath(file->path()).c_str());
  // The name is gone already, so the data lives only as long as the descriptor, and no cleanup is
  // needed even after a crash.
  return std::move(*file);
}

// The owner and group where this user may give them (root), then the
// permission bits.
void CarryIdentity(File& from, File& to) {
  struct stat st {};
  if (::fstat(Fd(from), &st) != 0) return;
  [[maybe_unused]] const int owned = ::fchown(Fd(to), st.st_uid, st.st_gid);
  ::fchmod(Fd(to), st.st_mode & 0777);
}

bool MayReplace(std::string_view) { return true; }

void MoveOver(File& from, std::string_view to) {
  // rename replaces the target in one step, so others see the old file or the new one. from stays
  // open and keeps its old path().
  if (::rename(HostPath(from.path()).c_str(), HostPath(to).c_str()) != 0) ThrowSystemError(errno, "Cannot replace", to);
}

std::optional<std::string> LinkTarget(std::string_view path) {
  std::string target = HostPath(path);
  // As the system follows them: at most 40 links, a relative one from its own folder.
  for (int links = 0; links < 40; ++links) {
    std::string next(PATH_MAX, '\0');
    const ssize_t length = ::readlink(target.c_str(), next.data(), next.size());
    if (length < 0) {
      // On the first pass any failure means path is no link that can be read. Later, EINVAL means
      // the chain has reached something that is not a link, and ENOENT that its end does not
      // exist; both give the target.
      if (links == 0 || (errno != EINVAL && errno != ENOENT)) return std::nullopt;
      return FromHostPath(std::move(target));
    }
    if (length == PATH_MAX) return std::nullopt;
    next.resize(static_cast<std::size_t>(length));
    // From "/a/b" a link to "../c" gives "/a/../c"; the dots are left for the system to resolve.
    if (next.front() != '/') next = target.substr(0, target.rfind('/') + 1) + next;
    target = std::move(next);
  }
  return std::nullopt;
}

bool LockWithin(File& file, FileLock kind, std::chrono::milliseconds limit) {
  const int operation = (kind == FileLock::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  bool failed = false;
  const bool locked = RetryWithin(limit, [&] {
    if (::flock(Fd(file), operation) == 0) return true;
    // A lock held by another or an interrupted call is worth a new try. Any other error returns
    // true to end the retrying, and failed turns that into false below.
    failed = errno != EWOULDBLOCK && errno != EINTR;
    return failed;
  }, kLockPoll, kLockPoll);
  return locked && !failed;
}

// A rename here does not care who has the file open, nor does an open.
bool IsSharingConflict(int) { return false; }
bool IsSharingViolation(int) { return false; }

// The double's ANSI code page is UTF-8, which holds every character.
std::optional<std::string> ToAnsiCodePage(std::string_view text) { return std::string(text); }

std::bitset<256> AnsiLeadBytes() { return {}; }

std::optional<std::string> ShortPathName(std::string_view) { return std::nullopt; }

}  // namespace veltrix::platform

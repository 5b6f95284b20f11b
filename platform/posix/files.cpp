#include "platform/files.h"

#include <acl/libacl.h>
#include <attr/libattr.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/clock.h"
#include "platform/error.h"
#include "platform/posix/host_path.h"
#include "platform/unique_name.h"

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


namespace {
// New files beside others that are not yet moved or removed, for a signal
// that ends the process to take with it. Few are ever open at once.
struct Pending {
  volatile std::sig_atomic_t used = 0;
  char name[4096] = {};
};
Pending g_pending[4];

extern "C" void RemovePendingAndEnd(int signal) {
  for (const Pending& pending : g_pending) {
    if (pending.used) ::unlink(pending.name);
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void RemoveWithProcess(const std::string& host) {
  static const bool handled = [] {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
      struct sigaction current {};
      // A signal ignored on purpose (nohup) stays ignored.
      if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
      struct sigaction action {};
      action.sa_handler = RemovePendingAndEnd;
      sigemptyset(&action.sa_mask);
      ::sigaction(signal, &action, nullptr);
    }
    return true;
  }();
  (void)handled;
  for (Pending& pending : g_pending) {
    if (pending.used || host.size() >= sizeof pending.name) continue;
    std::memcpy(pending.name, host.c_str(), host.size() + 1);
    // The handler must never see the flag before the whole name.
    std::atomic_signal_fence(std::memory_order_release);
    pending.used = 1;
    return;
  }
}

void Forget(const std::string& host) {
  for (Pending& pending : g_pending) {
    if (pending.used && host == pending.name) pending.used = 0;
  }
}
}  // namespace

bool RemoveFile(std::string_view path) {
  const std::string host = HostPath(path);
  const bool removed = ::unlink(host.c_str()) == 0;
  Forget(host);
  return removed;
}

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

namespace {
// Errors of copy_file_range that say only that this kernel, these file
// systems or these files do not copy in the kernel.
bool NoKernelCopy(int error) {
  return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP;
}
}  // namespace

std::uint64_t CopyRange(File& from, std::uint64_t offset, std::uint64_t length, File& to) {
  std::uint64_t done = 0;
  auto at = static_cast<off_t>(offset);
  bool kernel = true;
  while (kernel && done < length) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, std::uint64_t{1} << 30));
    const ssize_t n = ::copy_file_range(Fd(from), &at, Fd(to), nullptr, want, 0);
    if (n > 0) {
      done += static_cast<std::uint64_t>(n);
    } else if (n == 0) {
      break;  // the end, or a file that copies nothing this way: the reads below tell which
    } else if (errno != EINTR) {
      if (!NoKernelCopy(errno)) ThrowSystemError(errno, "Cannot write", to.path());
      kernel = false;
    }
  }
  if (done == length) return done;
  std::unique_ptr<char[]> buffer;
  constexpr std::size_t kBuffer = std::size_t{1} << 19;
  while (done < length) {
    if (!buffer) buffer.reset(new char[kBuffer]);
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, kBuffer));
    const ssize_t n = ::pread(Fd(from), buffer.get(), want, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowSystemError(errno, "Cannot read", from.path());
    }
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
  const int fd = Fd(file);
  file.handle_ = -1;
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
  // Only the growth: where the file system cannot reserve, the C library
  // writes the missing blocks itself, and past the end it never has to read
  // (the file is open for writing only) nor touch the old text.
  const int rc = ::posix_fallocate(Fd(file), static_cast<off_t>(old), static_cast<off_t>(length - old));
  if (rc != 0) {
    // Some file systems grow the file before they find no room; the old text
    // must stand as it was, without a tail of zeros.
    [[maybe_unused]] const int ignored = ::ftruncate(Fd(file), static_cast<off_t>(old));
    ThrowSystemError(rc, "Cannot reserve space for", file.path());
  }
}

namespace {
bool Denied(int error) { return error == EACCES || error == EPERM || error == EROFS; }

std::optional<File> CreateUnique(std::string_view base, int access) {
  for (unsigned attempt = 0;; ++attempt) {
    const std::string name = UniqueName(base, static_cast<unsigned long>(::getpid()));
    const int fd = ::open(HostPath(name).c_str(), access | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return File(fd, name);
    if (errno == EEXIST && attempt < 1000) continue;
    if (Denied(errno)) return std::nullopt;
    ThrowSystemError(errno, "Cannot create", name);
  }
}

std::pair<std::string, std::string> FolderAndName(const std::string& host) {
  const auto slash = host.rfind('/');
  if (slash == std::string::npos) return {".", host};
  return {slash == 0 ? "/" : host.substr(0, slash), host.substr(slash + 1)};
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether `host` names the open file itself, never through a link.
bool Names(const std::string& host, int fd) {
  struct stat named {};
  struct stat open {};
  return ::lstat(host.c_str(), &named) == 0 && ::fstat(fd, &open) == 0 && SameFile(named, open);
}

// Held for as long as the file is open: the sweep takes only what it can lock.
bool Hold(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

// A name for the open unnamed file beside `target`, in the same folder.
std::string LinkBeside(int fd, std::string_view target) {
  for (unsigned attempt = 0;; ++attempt) {
    const std::string name = HostPath(UniqueName(target, static_cast<unsigned long>(::getpid())));
    // Privileged processes may name the file itself; others through /proc.
    if (::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return name;
    if (errno == ENOENT || errno == EPERM) {
      const std::string self = "/proc/self/fd/" + std::to_string(fd);
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return name;
    }
    if (errno == EEXIST && attempt < 1000) continue;
    ThrowSystemError(errno, "Cannot replace", target);
  }
}

struct EndingHeldHere {
  EndingHeldHere() { HoldEndingSignals(); }
  EndingHeldHere(const EndingHeldHere&) = delete;
  EndingHeldHere& operator=(const EndingHeldHere&) = delete;
  ~EndingHeldHere() { ReleaseEndingSignals(); }
};
}  // namespace

std::optional<File> CreateFileBeside(std::string_view path) {
  const unsigned long process = static_cast<unsigned long>(::getpid());
  const int unnamed = ::open(FolderAndName(HostPath(path)).first.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (unnamed >= 0) {
    // Locked before it ever has a name.
    Hold(unnamed);
    return File(unnamed, UniqueName(path, process));
  }
  if (Denied(errno)) return std::nullopt;
  // A file system without unnamed files: named, and locked from the start.
  for (unsigned attempt = 0;; ++attempt) {
    std::optional<File> file = CreateUnique(path, O_RDWR);
    if (!file) return std::nullopt;
    const std::string host = HostPath(file->path());
    // Refused, or gone already: a sweep had it between the create and the
    // lock, and removes it.
    if (Hold(Fd(*file)) && Names(host, Fd(*file))) {
      RemoveWithProcess(host);
      return file;
    }
    if (attempt == 100) ThrowSystemError(EWOULDBLOCK, "Cannot create", file->path());
  }
}

void DiscardFileBeside(File& file) {
  struct stat st {};
  if (file.native() >= 0 && ::fstat(Fd(file), &st) == 0 && st.st_nlink > 0) {
    const std::string host = HostPath(file.path());
    if (Names(host, Fd(file))) ::unlink(host.c_str());
    Forget(host);
  }
  file = File();
}

void RemoveLeftoversBeside(std::string_view path) {
  const auto [folder, base] = FolderAndName(HostPath(path));
  DIR* entries = ::opendir(folder.c_str());
  if (!entries) return;
  while (const dirent* entry = ::readdir(entries)) {
    if (!UniqueNameProcess(entry->d_name, base)) continue;
    const int fd = ::openat(::dirfd(entries), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat open {};
    struct stat named {};
    // Only what no process holds, and still under that name.
    if (::fstat(fd, &open) == 0 && S_ISREG(open.st_mode) && Hold(fd) &&
        ::fstatat(::dirfd(entries), entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(open, named)) {
      ::unlinkat(::dirfd(entries), entry->d_name, 0);
    }
    ::close(fd);
  }
  ::closedir(entries);
}

File CreateScratchFile() {
  const char* variable = std::getenv("TMPDIR");
  const std::string folder = variable && *variable ? variable : "/tmp";
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return File(fd, folder);
  // A file system without unnamed files: the name goes right away.
  std::optional<File> file = CreateUnique(folder + "/veltrix", O_RDWR);
  if (!file) ThrowSystemError(errno, "Cannot create", folder + "/veltrix.tmp");
  ::unlink(HostPath(file->path()).c_str());
  return std::move(*file);
}

namespace {
mode_t Bits(acl_entry_t entry) {
  acl_permset_t permissions = nullptr;
  if (::acl_get_permset(entry, &permissions) != 0) return 0;
  return (::acl_get_perm(permissions, ACL_READ) == 1 ? 4 : 0) | (::acl_get_perm(permissions, ACL_WRITE) == 1 ? 2 : 0) |
         (::acl_get_perm(permissions, ACL_EXECUTE) == 1 ? 1 : 0);
}

bool SetBits(acl_entry_t entry, mode_t bits) {
  acl_permset_t permissions = nullptr;
  if (::acl_get_permset(entry, &permissions) != 0 || ::acl_clear_perms(permissions) != 0) return false;
  for (const acl_perm_t perm : {ACL_READ, ACL_WRITE, ACL_EXECUTE}) {
    if ((bits & perm) && ::acl_add_perm(permissions, perm) != 0) return false;
  }
  return ::acl_set_permset(entry, permissions) == 0;
}

acl_tag_t Tag(acl_entry_t entry) {
  acl_tag_t tag = ACL_UNDEFINED_TAG;
  ::acl_get_tag_type(entry, &tag);
  return tag;
}

// The entry naming this user or group, made when there is none.
acl_entry_t Named(acl_t& list, acl_tag_t tag, id_t id) {
  acl_entry_t entry = nullptr;
  for (int which = ACL_FIRST_ENTRY; ::acl_get_entry(list, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
    if (Tag(entry) != tag) continue;
    void* qualifier = ::acl_get_qualifier(entry);
    const bool same = qualifier && *static_cast<id_t*>(qualifier) == id;
    ::acl_free(qualifier);
    if (same) return entry;
  }
  if (::acl_create_entry(&list, &entry) != 0 || ::acl_set_tag_type(entry, tag) != 0 ||
      ::acl_set_qualifier(entry, &id) != 0) {
    return nullptr;
  }
  return entry;
}

// The old owner or group that `to` could not be given keeps what it had, by
// name; the group `to` has instead gets nothing through the file's group.
// Every entry the mask limits is first limited for good, so that the mask,
// grown to let the named ones in, lets no one else further.
bool NameWhoWasNotKept(acl_t& list, const struct stat& old, bool ownerKept, bool groupKept) {
  acl_entry_t entry = nullptr;
  mode_t mask = 07, owner = 0, group = 0;
  for (int which = ACL_FIRST_ENTRY; ::acl_get_entry(list, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
    if (Tag(entry) == ACL_MASK) mask = Bits(entry);
  }
  for (int which = ACL_FIRST_ENTRY; ::acl_get_entry(list, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
    const acl_tag_t tag = Tag(entry);
    if (tag == ACL_USER_OBJ) owner = Bits(entry);
    if (tag == ACL_USER || tag == ACL_GROUP || tag == ACL_GROUP_OBJ) {
      if (!SetBits(entry, Bits(entry) & mask)) return false;
      if (tag == ACL_GROUP_OBJ) {
        group = Bits(entry);
        if (!groupKept && !SetBits(entry, 0)) return false;
      }
    }
  }
  if (!ownerKept) {
    entry = Named(list, ACL_USER, old.st_uid);
    if (!entry || !SetBits(entry, owner)) return false;
  }
  if (!groupKept) {
    // A member matched both the file's group and an entry of its own name.
    entry = Named(list, ACL_GROUP, old.st_gid);
    if (!entry || !SetBits(entry, Bits(entry) | group)) return false;
  }
  return ::acl_calc_mask(&list) == 0;
}

enum class AccessList { Carried, None, Lost };

// Puts the access list of `from` on `to`, also where it says no more than the
// mode: that takes off what `to` took from a default list of its folder.
AccessList CarryAccessList(File& from, File& to, const struct stat& old, bool ownerKept, bool groupKept) {
  acl_t list = ::acl_get_fd(Fd(from));
  if (!list) return errno == ENOTSUP || errno == ENOSYS ? AccessList::None : AccessList::Lost;
  const bool carried = ((ownerKept && groupKept) || NameWhoWasNotKept(list, old, ownerKept, groupKept)) &&
                       ::acl_set_fd(Fd(to), list) == 0;
  ::acl_free(list);
  return carried ? AccessList::Carried : AccessList::Lost;
}

// Access lists are carried on their own; what the system's list of
// attributes says not to copy, or to copy only with permissions, stays.
int MayCopyAttribute(const char* name, struct error_context* context) {
  if (std::strcmp(name, "system.posix_acl_access") == 0 || std::strcmp(name, "system.posix_acl_default") == 0) {
    return 0;
  }
  return ::attr_copy_check_permissions(name, context);
}
}  // namespace

void CarryIdentity(File& from, File& to) {
  struct stat old {};
  if (::fstat(Fd(from), &old) != 0) return;
  // The owner first: a change of owner clears the set-id bits.
  if (::fchown(Fd(to), old.st_uid, old.st_gid) != 0) {
    [[maybe_unused]] const int grouped = ::fchown(Fd(to), static_cast<uid_t>(-1), old.st_gid);
  }
  struct stat now {};
  if (::fstat(Fd(to), &now) != 0) return;
  const bool ownerKept = now.st_uid == old.st_uid;
  const bool groupKept = now.st_gid == old.st_gid;
  // What could not be given away stays this user's, without the set-id bit
  // that would let others in through it.
  mode_t special = old.st_mode & 07000;
  if (!ownerKept) special &= ~static_cast<mode_t>(S_ISUID);
  if (!groupKept) special &= ~static_cast<mode_t>(S_ISGID);
  mode_t mode = old.st_mode & 0777;
  switch (CarryAccessList(from, to, old, ownerKept, groupKept)) {
    case AccessList::Carried:
      if (::fstat(Fd(to), &now) == 0) mode = now.st_mode & 0777;  // the list's own
      break;
    case AccessList::None: {
      // Without lists the old owner and group can no longer be told apart
      // from others; others get no more than they had.
      const mode_t ownerBits = (old.st_mode >> 6) & 07, groupBits = (old.st_mode >> 3) & 07;
      if (!ownerKept) mode &= ~static_cast<mode_t>(07 & ~ownerBits);
      if (!groupKept) mode &= ~static_cast<mode_t>(S_IRWXG | (07 & ~groupBits));
      break;
    }
    case AccessList::Lost:
      // Whom the old list kept out, or a default list of the folder let in,
      // cannot be told: only the owner gets in.
      mode &= S_IRWXU;
      break;
  }
  ::fchmod(Fd(to), special | mode);
  // Attributes this user may not set are left behind; none of them opens the file.
  ::attr_copy_fd(from.path().c_str(), Fd(from), to.path().c_str(), Fd(to), MayCopyAttribute, nullptr);
}

std::optional<std::string> LinkTarget(std::string_view path) {
  std::string target = HostPath(path);
  // As the system follows them: at most 40 links, a relative one from its own folder.
  for (int links = 0; links < 40; ++links) {
    std::string next(PATH_MAX, '\0');
    const ssize_t length = ::readlink(target.c_str(), next.data(), next.size());
    if (length < 0) {
      if (links == 0 || (errno != EINVAL && errno != ENOENT)) return std::nullopt;
      return FromHostPath(std::move(target));
    }
    if (length == PATH_MAX) return std::nullopt;
    next.resize(static_cast<std::size_t>(length));
    if (next.front() != '/') next = target.substr(0, target.rfind('/') + 1) + next;
    target = std::move(next);
  }
  return std::nullopt;
}

bool MayReplace(std::string_view) { return true; }

void MoveOver(File& from, std::string_view to) {
  const std::string target = HostPath(to);
  struct stat st {};
  if (::fstat(Fd(from), &st) != 0) ThrowSystemError(errno, "Cannot replace", to);
  // Named only for the move, which no signal breaks off in between.
  const EndingHeldHere held;
  const bool unnamed = st.st_nlink == 0;
  const std::string name = unnamed ? LinkBeside(Fd(from), to) : HostPath(from.path());
  if (unnamed) RemoveWithProcess(name);
  if (::rename(name.c_str(), target.c_str()) != 0) {
    const int error = errno;
    if (unnamed) {
      ::unlink(name.c_str());
      Forget(name);
    }
    ThrowSystemError(error, "Cannot replace", to);
  }
  Forget(name);
  // The new name itself is made durable through the folder.
  const std::string folder = FolderAndName(target).first;
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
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

namespace {
int g_holds = 0;
sigset_t g_beforeHold;
}  // namespace

void HoldEndingSignals() {
  if (g_holds++ > 0) return;
  sigset_t ending;
  sigemptyset(&ending);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&ending, signal);
  ::sigprocmask(SIG_BLOCK, &ending, &g_beforeHold);
}

void ReleaseEndingSignals() {
  if (g_holds == 0 || --g_holds > 0) return;
  // What arrived meanwhile takes effect here.
  ::sigprocmask(SIG_SETMASK, &g_beforeHold, nullptr);
}

// A rename here does not care who has the file open.
bool IsSharingConflict(int) { return false; }

// The stand-in's ANSI code page is UTF-8, which holds every character.
std::optional<std::string> ToAnsiCodePage(std::string_view text) { return std::string(text); }

std::bitset<256> AnsiLeadBytes() { return {}; }

std::optional<std::string> ShortPathName(std::string_view) { return std::nullopt; }

}  // namespace veltrix::platform

// The double's replacement: a new file beside another is named from the
// start and renamed over it; it takes the owner and permission bits of the
// one it replaces.

#include "platform/replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "platform/error.h"
#include "platform/unique_name.h"
#include "tests/double/descriptor.h"
#include "tests/double/host_path.h"

namespace veltrix::platform {

namespace {
bool Denied(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// "<base>.<pid>-<n>.tmp", made anew; nothing where the folder takes no new file.
std::optional<File> CreateUnique(std::string_view base) {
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
  const auto slash = host.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : host.substr(0, slash);
}
}  // namespace

// Its maker holds a lock on it for as long as it is open: the sweep of
// another start takes only what it can lock.
std::optional<File> CreateFileBeside(std::string_view path) {
  for (;;) {
    std::optional<File> file = CreateUnique(path);
    if (!file) return file;
    // Swept between its making and its lock: made again.
    struct stat named {}, open {};
    if (::flock(Fd(*file), LOCK_EX | LOCK_NB) == 0 && ::stat(HostPath(file->path()).c_str(), &named) == 0 &&
        ::fstat(Fd(*file), &open) == 0 && named.st_ino == open.st_ino && named.st_dev == open.st_dev) {
      return file;
    }
  }
}

void DiscardFileBeside(File& file) {
  if (file.native() >= 0) ::unlink(HostPath(file.path()).c_str());
  file = File();
}

// What no process holds any more, whatever the id in its name.
void RemoveLeftoversBeside(std::string_view path) {
  const std::string host = HostPath(path);
  DIR* entries = ::opendir(FolderOf(host).c_str());
  if (!entries) return;
  while (const dirent* entry = ::readdir(entries)) {
    if (!UniqueNameProcess(entry->d_name, host.substr(host.rfind('/') + 1))) continue;
    const int fd = ::openat(::dirfd(entries), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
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
  if (::rename(HostPath(from.path()).c_str(), HostPath(to).c_str()) != 0) ThrowSystemError(errno, "Cannot replace", to);
}

// A rename here does not care who has the file open.
bool IsSharingConflict(int) { return false; }

}  // namespace veltrix::platform

// The double's names: what stat and lstat say of them.

#include "platform/names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <utility>

#include "tests/double/host_path.h"

namespace veltrix::platform {

namespace {
bool ResetWith(const std::string& host, const struct stat& st) {
  if (st.st_mode & S_IWUSR) return true;
  return ::fchmodat(AT_FDCWD, host.c_str(), (st.st_mode & 07777) | S_IWUSR, 0) == 0;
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
  if (::lstat(HostPath(path).c_str(), &st) != 0) return {};
  if (S_ISREG(st.st_mode)) return {NameKind::File, static_cast<std::uint64_t>(st.st_size)};
  if (S_ISDIR(st.st_mode)) return {NameKind::Folder};
  return {NameKind::Other};
}

bool ResetNameAttributes(std::string_view path) {
  struct stat st {};
  const std::string host = HostPath(path);
  return ::lstat(host.c_str(), &st) == 0 && !S_ISLNK(st.st_mode) && ResetWith(host, st);
}

bool RemoveFile(std::string_view path) { return ::unlink(HostPath(path).c_str()) == 0; }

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

std::optional<std::string> ShortPathName(std::string_view) { return std::nullopt; }

}  // namespace veltrix::platform

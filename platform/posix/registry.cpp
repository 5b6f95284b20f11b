// The per-user registry stand-in: one export-format file per user, read
// whole for every operation and replaced whole, under a lock, by every write.

#include "platform/registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/posix/reg_file.h"
#include "platform/utf16.h"

namespace veltrix::platform {

namespace {
// The codes Windows gives for the same failures.
constexpr RegStatus kAccessDenied = 5;
constexpr RegStatus kInvalidHandle = 6;
constexpr RegStatus kInvalidParameter = 87;
constexpr RegStatus kDiskFull = 112;
constexpr RegStatus kBadPathname = 161;
constexpr RegStatus kBadDatabase = 1009;
constexpr RegStatus kIoFailed = 1016;
constexpr RegStatus kKeyDeleted = 1018;

constexpr std::string_view kStoreName = "HKEY_CURRENT_USER.reg";

struct OpenKey {
  std::string path;
  std::uint32_t access = 0;
};

struct HandleTable {
  std::mutex mutex;
  std::map<RegHandle, OpenKey> keys;
  RegHandle next = 0x100;
};

HandleTable& Handles() {
  static HandleTable table;
  return table;
}

std::optional<OpenKey> Lookup(RegHandle handle) {
  if (handle == kRegCurrentUser) return OpenKey{"", ~0u};
  HandleTable& table = Handles();
  std::lock_guard lock(table.mutex);
  const auto it = table.keys.find(handle);
  if (it == table.keys.end()) return std::nullopt;
  return it->second;
}

RegHandle NewHandle(OpenKey key) {
  HandleTable& table = Handles();
  std::lock_guard lock(table.mutex);
  const RegHandle handle = table.next;
  table.next += 4;
  table.keys.emplace(handle, std::move(key));
  return handle;
}

RegStatus FromErrno(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
      return kAccessDenied;
    case ENOSPC:
    case EDQUOT:
      return kDiskFull;
    default:
      return kIoFailed;
  }
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now, so that a failed close can still be reported.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 || errno == EINTR;
  }

 private:
  int fd_;
};

// ${XDG_CONFIG_HOME:-$HOME/.config}/veltrix; a relative XDG_CONFIG_HOME does
// not count.
std::string StoreFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && config[0] == '/') return std::string(config) + "/veltrix";
  const char* home = std::getenv("HOME");
  std::string base = home && home[0] ? home : "";
  if (base.empty()) {
    if (const passwd* user = ::getpwuid(::getuid())) base = user->pw_dir;
  }
  return base + "/.config/veltrix";
}

std::string StoreFile(const std::string& folder) { return folder + '/' + std::string(kStoreName); }

// Missing file or folder: an empty registry. An unreadable or unparsable
// file is a failure, so that nothing is ever written over it.
RegStatus Load(const std::string& file, regfile::Store& store) {
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno != ENOENT && errno != ENOTDIR) return FromErrno(errno);
    store = regfile::Store{};
    return kRegSuccess;
  }
  std::string text;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FromErrno(errno);
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  auto parsed = regfile::ParseStore(text);
  if (!parsed) return kBadDatabase;
  store = std::move(*parsed);
  return kRegSuccess;
}

RegStatus MakeFolders(const std::string& folder) {
  for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string part = folder.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0) {
      const int error = errno;
      struct stat st {};
      if (::stat(part.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return FromErrno(error);
    }
    if (slash == std::string::npos) return kRegSuccess;
  }
}

bool WriteAllBytes(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// A new file beside the store, made durable, then renamed over it: readers
// see the old registry or the new one, never a part.
RegStatus Replace(const std::string& folder, const std::string& text) {
  const std::string file = StoreFile(folder);
  const std::string temporary = file + ".new";
  Fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (fd.get() < 0) return FromErrno(errno);
  if (::fchmod(fd.get(), 0600) != 0 || !WriteAllBytes(fd.get(), text) || ::fsync(fd.get()) != 0 || !fd.Close()) {
    const RegStatus status = FromErrno(errno);
    ::unlink(temporary.c_str());
    return status;
  }
  if (::rename(temporary.c_str(), file.c_str()) != 0) {
    const RegStatus status = FromErrno(errno);
    ::unlink(temporary.c_str());
    return status;
  }
  // The rename itself lasts only once the folder is on disk too.
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return kRegSuccess;
}

// Re-reads the store under an exclusive lock, lets change() edit it and
// writes it back, so that writers at once all keep their changes.
template <typename Change>
RegStatus Update(Change change) {
  const std::string folder = StoreFolder();
  if (const RegStatus status = MakeFolders(folder)) return status;
  Fd lock(::open((StoreFile(folder) + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (lock.get() < 0) return FromErrno(errno);
  while (::flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return FromErrno(errno);
  }
  regfile::Store store;
  if (const RegStatus status = Load(StoreFile(folder), store)) return status;
  if (const RegStatus status = change(store)) return status;
  return Replace(folder, regfile::WriteStore(store));
}

// What Windows would make of the text: ill-formed UTF-8 becomes U+FFFD.
std::string AsStored(std::string_view text) { return Utf8FromUtf16le(Utf16leFromUtf8(text)); }

std::string Join(const std::string& parent, const std::string& sub) {
  if (parent.empty()) return sub;
  if (sub.empty()) return parent;
  return parent + '\\' + sub;
}

// The key below parent as the store names it, with the store as it is now.
RegStatus ResolveKey(RegHandle parent, std::string_view subKey, std::string& basePath, std::string& path,
                     regfile::Store& store) {
  const auto base = Lookup(parent);
  if (!base) return kInvalidHandle;
  const std::string sub = AsStored(subKey);
  if (!regfile::IsValidKeyPath(sub)) return kBadPathname;
  basePath = base->path;
  path = Join(basePath, sub);
  return Load(StoreFile(StoreFolder()), store);
}
}  // namespace

RegStatus CreateRegistryKey(RegHandle parent, std::string_view subKey, std::uint32_t, std::uint32_t access,
                            RegHandle& key) {
  std::string basePath, path;
  regfile::Store store;
  if (const RegStatus status = ResolveKey(parent, subKey, basePath, path, store)) return status;
  if (!regfile::FindKey(store, path)) {
    const RegStatus status = Update([&](regfile::Store& latest) {
      if (!regfile::FindKey(latest, basePath)) return kKeyDeleted;
      regfile::AddKey(latest, path);
      return kRegSuccess;
    });
    if (status) return status;
  }
  key = NewHandle({path, access});
  return kRegSuccess;
}

RegStatus OpenRegistryKey(RegHandle parent, std::string_view subKey, std::uint32_t, std::uint32_t access,
                          RegHandle& key) {
  std::string basePath, path;
  regfile::Store store;
  if (const RegStatus status = ResolveKey(parent, subKey, basePath, path, store)) return status;
  if (!regfile::FindKey(store, path)) return kRegFileNotFound;
  key = NewHandle({path, access});
  return kRegSuccess;
}

RegStatus QueryRegistryValue(RegHandle key, std::string_view name, std::uint32_t& kind, char* data,
                             std::uint32_t& size) {
  const auto open = Lookup(key);
  if (!open) return kInvalidHandle;
  if (!(open->access & kRegQueryValue)) return kAccessDenied;
  regfile::Store store;
  if (const RegStatus status = Load(StoreFile(StoreFolder()), store)) return status;
  const regfile::Key* found = regfile::FindKey(store, open->path);
  if (!found) return kKeyDeleted;
  const regfile::Value* value = regfile::FindValue(*found, AsStored(name));
  if (!value) return kRegFileNotFound;
  kind = value->kind;
  const auto needed = static_cast<std::uint32_t>(value->data.size());
  if (data && size < needed) {
    size = needed;
    return kRegMoreData;
  }
  if (data) std::memcpy(data, value->data.data(), needed);
  size = needed;
  return kRegSuccess;
}

RegStatus SetRegistryValue(RegHandle key, std::string_view name, std::uint32_t kind, std::string_view data) {
  const auto open = Lookup(key);
  if (!open) return kInvalidHandle;
  if (!(open->access & kRegSetValue)) return kAccessDenied;
  const std::string stored = AsStored(name);
  if (!regfile::IsValidValueName(stored)) return kInvalidParameter;
  return Update([&](regfile::Store& latest) {
    const regfile::Key* found = regfile::FindKey(latest, open->path);
    if (!found) return kKeyDeleted;
    regfile::SetValue(regfile::AddKey(latest, open->path), stored, kind, data);
    return kRegSuccess;
  });
}

RegStatus CloseRegistryKey(RegHandle key) {
  if (key == kRegCurrentUser) return kRegSuccess;
  HandleTable& table = Handles();
  std::lock_guard lock(table.mutex);
  return table.keys.erase(key) ? kRegSuccess : kInvalidHandle;
}

}  // namespace veltrix::platform

// The double's per-user registry: one export file per user, read whole by
// every call and replaced whole, under a lock, by every write.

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
#include <optional>
#include <string>
#include <system_error>
#include <type_traits>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/utf16.h"
#include "platform/windows_rules/error_codes.h"
#include "tests/double/reg_file.h"

namespace veltrix::platform {

namespace {
// The codes Windows gives for the same failures.
using namespace win;

bool ReadsValues(KeyAccess access) { return access != KeyAccess::Write; }
bool WritesValues(KeyAccess access) { return access != KeyAccess::Read; }

struct OpenKey {
  std::string path;
  KeyAccess access = KeyAccess::Read;
};

std::map<RegHandle, OpenKey> g_keys;
RegHandle g_next = 0x100;

std::optional<OpenKey> Lookup(RegHandle handle) {
  if (handle == kRegCurrentUser) return OpenKey{"", KeyAccess::Full};
  const auto it = g_keys.find(handle);
  if (it == g_keys.end()) return std::nullopt;
  return it->second;
}

RegStatus FromErrno(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS: return kAccessDenied;
    case ENOSPC:
    case EDQUOT: return kDiskFull;
    default: return kIoFailed;
  }
}

// ${XDG_CONFIG_HOME:-$HOME/.config}/veltrix, or below the home the password
// database names. Only an absolute folder without a "\" counts: a relative
// one would put the store in the install folder, and the file helpers take
// "\" for "/".
std::optional<std::string> StoreFolder() {
  const auto usable = [](const char* folder) { return folder && folder[0] == '/' && !std::strchr(folder, '\\'); };
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (usable(config)) return std::string(config) + "/veltrix";
  const char* home = std::getenv("HOME");
  if (!usable(home)) {
    const passwd* user = ::getpwuid(::getuid());
    home = user ? user->pw_dir : nullptr;
  }
  if (usable(home)) return std::string(home) + "/.config/veltrix";
  return std::nullopt;
}

RegStatus StoreFile(std::string& file) {
  const auto folder = StoreFolder();
  if (!folder) return kPathNotFound;
  file = *folder + "/HKEY_CURRENT_USER.reg";
  return kRegSuccess;
}

// The store as the file holds it now; a missing file or folder is an empty
// one. A file that cannot be read whole, or is no registry file, is a
// failure, so that nothing is ever written over it; only a regular file is
// opened, so that a FIFO cannot hold the start.
RegStatus Read(const std::string& file, regfile::Store& store) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) {
    store = {};
    return errno == ENOENT || errno == ENOTDIR ? kRegSuccess : FromErrno(errno);
  }
  if (!S_ISREG(st.st_mode)) return kIoFailed;
  std::string text;
  try {
    File in = OpenForReading(file);
    char buffer[65536];
    while (const std::size_t n = ReadSome(in, buffer)) text.append(buffer, n);
  } catch (const std::system_error& failure) {
    return FromErrno(failure.code().value());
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

// What tells one version of the store's file from the next: each write puts
// a new file in its place.
std::pair<ino_t, std::int64_t> Version(const std::string& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return {};
  return {st.st_ino, std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec};
}

// The lock of the store's writers. The wait is for one that holds it for
// long (stopped in a debugger, another tool), not for a queue of writers
// that each hold it for a moment: it starts again whenever the store changes.
bool LockStore(File& lock, const std::string& file) {
  auto version = Version(file);
  for (Clock::time_point giveUp = Now() + kPatience; ::flock(static_cast<int>(lock.native()), LOCK_EX | LOCK_NB) != 0;) {
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (const auto now = Version(file); now != version) {
      version = now;
      giveUp = Now() + kPatience;
    }
    if (Now() >= giveUp) return false;
    SleepFor(kLockPoll);
  }
  return true;
}

// A new private file beside the store, then renamed over it: readers see
// the old registry or the new one, never a part.
RegStatus Replace(const std::string& file, const regfile::Store& store) {
  std::optional<File> temporary;
  try {
    temporary = CreateFileBeside(file);
    if (!temporary) return kAccessDenied;
    WriteAll(*temporary, regfile::StoreBytes(store));
    MoveOver(*temporary, file);
    Close(*temporary);
  } catch (const std::system_error& failure) {
    if (temporary) DiscardFileBeside(*temporary);
    return FromErrno(failure.code().value());
  }
  return kRegSuccess;
}

// Reads the store again under the writers' lock, lets change() edit it and
// writes it back, so that writers at once all keep their changes.
template <typename Change>
RegStatus Update(Change change) {
  std::string file;
  if (const RegStatus status = StoreFile(file)) return status;
  if (const RegStatus status = MakeFolders(file.substr(0, file.rfind('/')))) return status;
  const std::string lockFile = file + ".lock";
  const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return FromErrno(errno);
  File lock(fd, lockFile);
  if (!LockStore(lock, file)) return kLockViolation;
  regfile::Store store;
  if (const RegStatus status = Read(file, store)) return status;
  if (const RegStatus status = change(store)) return status;
  return Replace(file, store);
}

RegStatus Current(regfile::Store& store) {
  std::string file;
  if (const RegStatus status = StoreFile(file)) return status;
  return Read(file, store);
}

// A failure inside a registry function is its status, never the caller's.
template <typename Call>
auto Guarded(Call call) -> decltype(call()) {
  try {
    return call();
  } catch (const std::exception&) {
    if constexpr (std::is_same_v<decltype(call()), RegKey>) {
      return RegKey(kNotEnoughMemory, 0);
    } else {
      return kNotEnoughMemory;
    }
  }
}

// What Windows would make of the text: ill-formed UTF-8 becomes U+FFFD.
std::string AsStored(std::string_view text) { return Utf8FromUtf16le(Utf16leFromUtf8(text)); }

// The key below parent as the store names it, opened; made first, with every
// missing key above it, when `create` says so.
RegKey OpenKeyBelow(RegHandle parent, std::string_view subKey, KeyAccess access, bool create) {
  return Guarded([&] {
    const auto base = Lookup(parent);
    if (!base) return RegKey(kInvalidHandle, 0);
    const std::string sub = AsStored(subKey);
    if (!regfile::IsValidKeyPath(sub)) return RegKey(kBadPathname, 0);
    const std::string path = base->path.empty() ? sub : sub.empty() ? base->path : base->path + '\\' + sub;
    regfile::Store store;
    RegStatus status = Current(store);
    if (!status && !regfile::FindKey(store, path)) {
      status = !create ? kRegFileNotFound : Update([&](regfile::Store& latest) {
        if (!regfile::FindKey(latest, base->path)) return kKeyDeleted;
        regfile::AddKey(latest, path);
        return kRegSuccess;
      });
    }
    if (status) return RegKey(status, 0);
    const RegHandle handle = g_next;
    g_next += 4;
    g_keys.emplace(handle, OpenKey{path, access});
    return RegKey(kRegSuccess, handle);
  });
}
}  // namespace

RegKey CreateRegistryKey(RegHandle parent, std::string_view subKey, KeyAccess access) {
  return OpenKeyBelow(parent, subKey, access, true);
}

RegKey OpenRegistryKey(RegHandle parent, std::string_view subKey, KeyAccess access) {
  return OpenKeyBelow(parent, subKey, access, false);
}

RegStatus QueryRegistryValue(RegHandle key, std::string_view name, std::uint32_t& kind, char* data,
                             std::uint32_t& size) {
  return Guarded([&] {
    const auto open = Lookup(key);
    if (!open) return kInvalidHandle;
    if (!ReadsValues(open->access)) return kAccessDenied;
    regfile::Store store;
    if (const RegStatus status = Current(store)) return status;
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
  });
}

RegStatus SetRegistryValue(RegHandle key, std::string_view name, std::uint32_t kind, std::string_view data) {
  return Guarded([&] {
    const auto open = Lookup(key);
    if (!open) return kInvalidHandle;
    if (!WritesValues(open->access)) return kAccessDenied;
    const std::string stored = AsStored(name);
    if (!regfile::IsValidValueName(stored)) return kInvalidParameter;
    return Update([&](regfile::Store& latest) {
      if (!regfile::FindKey(latest, open->path)) return kKeyDeleted;
      regfile::SetValue(regfile::AddKey(latest, open->path), stored, kind, data);
      return kRegSuccess;
    });
  });
}

RegStatus CloseRegistryKey(RegHandle key) {
  if (key == kRegCurrentUser) return kRegSuccess;
  return g_keys.erase(key) ? kRegSuccess : kInvalidHandle;
}

}  // namespace veltrix::platform

// The per-user registry stand-in: one export-format file per user, replaced
// whole, under a lock, by every write.

#include "platform/registry.h"

#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <type_traits>

#include "platform/clock.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/posix/reg_file.h"
#include "platform/utf16.h"

namespace veltrix::platform {

namespace {
// The codes Windows gives for the same failures.
constexpr RegStatus kPathNotFound = 3;
constexpr RegStatus kAccessDenied = 5;
constexpr RegStatus kInvalidHandle = 6;
constexpr RegStatus kNotEnoughMemory = 8;
constexpr RegStatus kLockViolation = 33;
constexpr RegStatus kInvalidParameter = 87;
constexpr RegStatus kDiskFull = 112;
constexpr RegStatus kBadPathname = 161;
constexpr RegStatus kBadDatabase = 1009;
constexpr RegStatus kIoFailed = 1016;
constexpr RegStatus kKeyDeleted = 1018;

constexpr std::string_view kStoreName = "HKEY_CURRENT_USER.reg";
// As many links as the system follows in one path.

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

// ${XDG_CONFIG_HOME:-$HOME/.config}/veltrix, or below the home the password
// database names. Only an absolute folder counts: a relative one would put the
// store wherever the process stands, which is the install folder. Nor does one
// with a "\", which the file helpers take for "/".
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

std::string StoreFile(const std::string& folder) { return folder + '/' + std::string(kStoreName); }

// What tells one state of the store's file from another without reading it.
// Every change of ours puts a new file in place; a change made in place
// changes the times (one that keeps the size, within the file system's
// timestamp tick of the last read, is seen only with the next change).
struct Stamp {
  bool exists = false;
  bool regular = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified = 0;
  std::int64_t changed = 0;
  bool operator==(const Stamp&) const = default;
};

Stamp StampOf(const struct stat& st) {
  const auto nanoseconds = [](const timespec& t) { return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; };
  return {true, S_ISREG(st.st_mode), st.st_dev, st.st_ino, st.st_size, nanoseconds(st.st_mtim),
          nanoseconds(st.st_ctim)};
}

// Through links; a missing file or folder has the stamp of nothing.
RegStatus StampOf(const std::string& file, Stamp& stamp) {
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0) {
    stamp = StampOf(st);
  } else if (errno == ENOENT || errno == ENOTDIR) {
    stamp = Stamp{};
  } else {
    return FromErrno(errno);
  }
  return kRegSuccess;
}

// The store as the file holds it now. Missing file or folder: an empty
// registry. A file that cannot be read whole, or is no registry file, is a
// failure, so that nothing is ever written over it; anything but a regular
// file is never opened, so that a FIFO cannot hold the start.
RegStatus Parse(const std::string& file, regfile::Document& store, Stamp& stamp) {
  if (const RegStatus status = StampOf(file, stamp)) return status;
  if (!stamp.exists) {
    store = regfile::Document{};
    return kRegSuccess;
  }
  if (!stamp.regular) return kIoFailed;
  std::string text;
  try {
    platform::File in = platform::OpenForReading(file);
    struct stat st {};
    if (::fstat(static_cast<int>(in.native()), &st) != 0) return FromErrno(errno);
    stamp = StampOf(st);
    text.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    while (const std::size_t n = platform::ReadSome(in, buffer)) text.append(buffer, n);
  } catch (const std::system_error& failure) {
    const int error = failure.code().value();
    if (error != ENOENT && error != ENOTDIR) return FromErrno(error);
    stamp = Stamp{};
    store = regfile::Document{};
    return kRegSuccess;
  }
  auto parsed = regfile::ReadDocument(std::move(text));
  if (!parsed) return kBadDatabase;
  store = std::move(*parsed);
  return kRegSuccess;
}

// The store as this process last read or wrote it, kept for as long as the
// file stays the same: the reads of a start parse it once.
struct Snapshot {
  std::mutex mutex;
  std::string file;
  Stamp stamp;
  RegStatus status = kRegSuccess;
  std::shared_ptr<const regfile::Document> store;
};

Snapshot& Last() {
  static Snapshot snapshot;
  return snapshot;
}

void Remember(Snapshot& last, const std::string& file, const Stamp& stamp, RegStatus status,
              std::shared_ptr<const regfile::Document> store) {
  last.file = file;
  last.stamp = stamp;
  last.status = status;
  last.store = std::move(store);
}

// The store for a read. A failure that depends on the file's bytes alone is
// kept like a store; others are tried again by the next read.
RegStatus Current(std::shared_ptr<const regfile::Document>& store) {
  const auto folder = StoreFolder();
  if (!folder) return kPathNotFound;
  const std::string file = StoreFile(*folder);
  Stamp now;
  if (const RegStatus status = StampOf(file, now)) return status;
  Snapshot& last = Last();
  std::lock_guard lock(last.mutex);
  if (last.file != file || last.stamp != now) {
    // The store read before goes first: only one is held at a time.
    Remember(last, "", Stamp{}, kRegSuccess, nullptr);
    regfile::Document parsed;
    Stamp stamp;
    const RegStatus status = Parse(file, parsed, stamp);
    if (status != kRegSuccess && status != kBadDatabase) return status;
    Remember(last, file, stamp, status,
             status ? nullptr : std::make_shared<const regfile::Document>(std::move(parsed)));
  }
  store = last.store;
  return last.status;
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

// Where the store's links lead; the store itself when it is none. A link may
// lead to a file still to be made; one that cannot be followed, or ends at a
// name holding a "\", is no place.
RegStatus LinkTarget(const std::string& file, std::string& target) {
  std::optional<std::string> end;
  try {
    end = platform::LinkTarget(file);
  } catch (const std::system_error&) {
    return kBadPathname;
  }
  if (end) {
    target = std::move(*end);
  } else {
    struct stat st {};
    if (::lstat(file.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return kBadPathname;
    target = file;
  }
  return kRegSuccess;
}

// The store's new text into the file in pieces, never all of it at once.
void WriteThrough(platform::File& file, const regfile::Document& store) {
  constexpr std::size_t kChunk = 1 << 16;
  std::string buffer;
  buffer.reserve(kChunk);
  regfile::WriteDocument(store, [&](std::string_view piece) {
    if (buffer.size() + piece.size() > kChunk) {
      platform::WriteAll(file, buffer);
      buffer.clear();
    }
    if (piece.size() >= kChunk) {
      platform::WriteAll(file, piece);
    } else {
      buffer += piece;
    }
  });
  platform::WriteAll(file, buffer);
}

// A new private file beside what the store names, made durable, then moved
// over it: readers see the old registry or the new one, never a part, and a
// store that is a link stays one.
RegStatus Replace(const std::string& file, const regfile::Document& store) {
  std::string target;
  if (const RegStatus status = LinkTarget(file, target)) return status;
  std::optional<platform::File> temporary;
  try {
    // Under the store's lock: what a write killed part-way left goes first.
    platform::RemoveLeftoversBeside(target);
    temporary = platform::CreateFileBeside(target);
    if (!temporary) return kAccessDenied;
    // Whatever the umask, before a byte of it is written.
    if (::fchmod(static_cast<int>(temporary->native()), 0600) != 0) {
      platform::ThrowSystemError(errno, "Cannot protect", temporary->path());
    }
    WriteThrough(*temporary, store);
    platform::FlushToDisk(*temporary);
    platform::MoveOver(*temporary, target);
    platform::Close(*temporary);
  } catch (const std::system_error& failure) {
    if (temporary) platform::DiscardFileBeside(*temporary);
    return FromErrno(failure.code().value());
  } catch (const std::exception&) {
    if (temporary) platform::DiscardFileBeside(*temporary);
    return kNotEnoughMemory;
  }
  return kRegSuccess;
}

// Re-reads the store under an exclusive lock, lets change() edit it and
// writes it back, so that writers at once all keep their changes. A lock
// held longer than a write of ours takes (a start stopped in a debugger,
// another tool) fails the write rather than the start.
template <typename Change>
RegStatus Update(Change change) {
  const auto folder = StoreFolder();
  if (!folder) return kPathNotFound;
  if (const RegStatus status = MakeFolders(*folder)) return status;
  const std::string file = StoreFile(*folder);
  const std::string lockFile = file + ".lock";
  const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return FromErrno(errno);
  platform::File lock(fd, lockFile);
  if (!platform::LockWithin(lock, platform::FileLock::Exclusive, platform::kPatience)) return kLockViolation;
  Snapshot& last = Last();
  std::lock_guard remember(last.mutex);
  // Read again whole under the lock; the store read before goes first.
  Remember(last, "", Stamp{}, kRegSuccess, nullptr);
  regfile::Document store;
  Stamp stamp;
  if (const RegStatus status = Parse(file, store, stamp)) return status;
  if (const RegStatus status = change(store)) return status;
  if (const RegStatus status = Replace(file, store)) return status;
  // The next read finds what was just written, unless someone changed it since.
  if (StampOf(file, stamp) == kRegSuccess) {
    Remember(last, file, stamp, kRegSuccess, std::make_shared<const regfile::Document>(std::move(store)));
  }
  return kRegSuccess;
}

// A failure inside a registry function is its status, never the caller's:
// a store too large for the memory left reads as no store and is not written.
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

std::string Join(const std::string& parent, const std::string& sub) {
  if (parent.empty()) return sub;
  if (sub.empty()) return parent;
  return parent + '\\' + sub;
}

// The key below parent as the store names it, with the store as it is now.
RegStatus ResolveKey(RegHandle parent, std::string_view subKey, std::string& basePath, std::string& path,
                     std::shared_ptr<const regfile::Document>& store) {
  const auto base = Lookup(parent);
  if (!base) return kInvalidHandle;
  const std::string sub = AsStored(subKey);
  if (!regfile::IsValidKeyPath(sub)) return kBadPathname;
  basePath = base->path;
  path = Join(basePath, sub);
  return Current(store);
}
}  // namespace

RegKey CreateRegistryKey(RegHandle parent, std::string_view subKey, std::uint32_t, std::uint32_t access) {
  return Guarded([&] {
    std::string basePath, path;
    std::shared_ptr<const regfile::Document> store;
    if (const RegStatus status = ResolveKey(parent, subKey, basePath, path, store)) return RegKey(status, 0);
    if (!regfile::HasKey(*store, path)) {
      store.reset();
      const RegStatus status = Update([&](regfile::Document& latest) {
        if (!regfile::HasKey(latest, basePath)) return kKeyDeleted;
        regfile::AddKey(latest, path);
        return kRegSuccess;
      });
      if (status) return RegKey(status, 0);
    }
    return RegKey(kRegSuccess, NewHandle({path, access}));
  });
}

RegKey OpenRegistryKey(RegHandle parent, std::string_view subKey, std::uint32_t, std::uint32_t access) {
  return Guarded([&] {
    std::string basePath, path;
    std::shared_ptr<const regfile::Document> store;
    if (const RegStatus status = ResolveKey(parent, subKey, basePath, path, store)) return RegKey(status, 0);
    if (!regfile::HasKey(*store, path)) return RegKey(kRegFileNotFound, 0);
    return RegKey(kRegSuccess, NewHandle({path, access}));
  });
}

RegStatus QueryRegistryValue(RegHandle key, std::string_view name, std::uint32_t& kind, char* data,
                             std::uint32_t& size) {
  return Guarded([&] {
    const auto open = Lookup(key);
    if (!open) return kInvalidHandle;
    if (!(open->access & kRegQueryValue)) return kAccessDenied;
    std::shared_ptr<const regfile::Document> store;
    if (const RegStatus status = Current(store)) return status;
    if (!regfile::HasKey(*store, open->path)) return kKeyDeleted;
    const auto value = regfile::FindValue(*store, open->path, AsStored(name));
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
    if (!(open->access & kRegSetValue)) return kAccessDenied;
    const std::string stored = AsStored(name);
    if (!regfile::IsValidValueName(stored)) return kInvalidParameter;
    return Update([&](regfile::Document& latest) {
      if (!regfile::HasKey(latest, open->path)) return kKeyDeleted;
      regfile::SetValue(latest, open->path, stored, kind, data);
      return kRegSuccess;
    });
  });
}

RegStatus CloseRegistryKey(RegHandle key) {
  if (key == kRegCurrentUser) return kRegSuccess;
  HandleTable& table = Handles();
  std::lock_guard lock(table.mutex);
  return table.keys.erase(key) ? kRegSuccess : kInvalidHandle;
}

}  // namespace veltrix::platform

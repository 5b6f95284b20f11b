/*
 * Carries a configuration the user changed across an upgrade or repair, and clears what the
 * launcher left before a removal, working on the file system, the CryptoAPI and the per-user
 * registry. The rules on what to keep, restore or delete come from installer/decisions.h; the code
 * here gathers the facts for them and acts on the answers. Keeping and restoring share no state
 * but the ".kept" file beside the configuration, so keeping has to run before the new files land
 * and restoring after.
 */
#include "installer/steps.h"

#include <windows.h>
#include <wincrypt.h>

#include <optional>

#include "installer/decisions.h"
#include "platform/error.h"
#include "platform/unique_name.h"
#include "platform/windows/text.h"
#include "platform/windows_rules/error_codes.h"

namespace veltrix::installer {

using platform::Utf8;
using platform::Wide;

namespace {
// Sharing everything means an open here fails on sharing only because of how another program holds
// the file, and does not block others in turn.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::string Configuration(const std::string& folder) { return layout::Below(folder, layout::kConfiguration); }

bool Exists(const std::string& path) { return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

class Key {
 public:
  Key(const std::string& path, REGSAM access) {
    // A key that is missing or refused leaves key_ null, and Text then answers "" just as for a
    // missing value.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, Wide(path).c_str(), 0, access, &key_) != ERROR_SUCCESS) key_ = nullptr;
  }
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  // A copy would close the same handle twice.
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY get() const { return key_; }

  // A text value, or "" when it is missing or no text.
  std::string Text(std::string_view name) const {
    if (!key_) return {};
    const std::wstring wide = Wide(name);
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key_, wide.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ)) {
      return {};
    }
    // The first query gives the size in bytes. The extra character rounds up an odd size and
    // leaves room for a terminator: "abc" stored with its terminator is 8 bytes, so 5 characters,
    // 10 bytes, are offered.
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    if (RegQueryValueExW(key_, wide.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size) !=
        ERROR_SUCCESS) {
      return {};
    }
    // The second query set size to the bytes really read. Registry text may be stored with or
    // without terminators, so those at the end are dropped.
    value.resize(size / sizeof(wchar_t));
    while (!value.empty() && value.back() == L'\0') value.pop_back();
    return Utf8(value);
  }

 private:
  HKEY key_ = nullptr;
};

// The identity of a file or folder, when it can be opened at all.
std::optional<BY_HANDLE_FILE_INFORMATION> Identity(const std::string& path) {
  // Asking for no access rights is enough to read the identity, and FILE_FLAG_BACKUP_SEMANTICS is
  // what lets CreateFileW open a folder.
  HANDLE h = CreateFileW(Wide(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  const BOOL got = GetFileInformationByHandle(h, &info);
  CloseHandle(h);
  if (!got) return std::nullopt;
  return info;
}

// Whether two paths are one file or folder, when both can be opened.
std::optional<bool> Same(const std::string& a, const std::string& b) {
  const auto x = Identity(a);
  const auto y = Identity(b);
  // No answer is not "different": NamesThisInstallation then falls back to comparing the spelling
  // of the paths.
  if (!x || !y) return std::nullopt;
  // A file index is unique only within its volume, so the serial number has to match too.
  return x->dwVolumeSerialNumber == y->dwVolumeSerialNumber && x->nFileIndexHigh == y->nFileIndexHigh &&
         x->nFileIndexLow == y->nFileIndexLow;
}

// "C:\V\veltrix.exe" gives "C:\V"; a bare name gives ".", the current folder.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Deletes a file the launcher made, read-only or not; answers the error, 0 when gone.
DWORD DeleteLeftover(const std::string& path) {
  const std::wstring wide = Wide(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
  // DeleteFileW refuses a read-only file, so the attribute has to go first.
  if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(wide.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  if (DeleteFileW(wide.c_str())) return 0;
  // Read before the attributes are put back, as that call can overwrite the last error.
  const DWORD error = GetLastError();
  // One still held stays as it was.
  if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(wide.c_str(), attributes);
  return error;
}
}  // namespace

bool ConfigurationHeld(const std::string& folder) {
  // What replacing or removing it takes: opened for deletion. The editor's
  // runtime shares reading and writing, never deletion.
  HANDLE h = CreateFileW(Wide(Configuration(folder)).c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return false;
  }
  // Failures of another kind, such as a missing file, do not count as held.
  return platform::KindOfWindowsCode(static_cast<int>(GetLastError())) == platform::ErrorKind::InUse;
}

std::string FileSha256(const std::string& path) {
  HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string hex;
  HCRYPTPROV provider = 0;
  HCRYPTHASH hash = 0;
  if (CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT) &&
      CryptCreateHash(provider, CALG_SHA_256, 0, 0, &hash)) {
    // Static to keep 64 KiB off the stack; all calls share it, so they must not overlap on
    // different threads.
    static BYTE buffer[1 << 16];
    DWORD n = 0;
    bool ok = true;
    // A successful read of 0 bytes is the end of the file. A failed read leaves ok false, so the
    // hash of a partly read file is not returned.
    while ((ok = ReadFile(file, buffer, sizeof buffer, &n, nullptr) != 0) && n > 0) {
      if (!CryptHashData(hash, buffer, n, 0)) {
        ok = false;
        break;
      }
    }
    BYTE value[32];
    DWORD size = sizeof value;
    if (ok && CryptGetHashParam(hash, HP_HASHVAL, value, &size, 0) && size == sizeof value) {
      for (BYTE b : value) {
        // High half first: the byte 0xA7 becomes "a7".
        hex += "0123456789abcdef"[b >> 4];
        hex += "0123456789abcdef"[b & 15];
      }
    }
  }
  // The hash belongs to the provider and is destroyed before it.
  if (hash) CryptDestroyHash(hash);
  if (provider) CryptReleaseContext(provider, 0);
  CloseHandle(file);
  return hex;
}

bool KeepConfiguration(const std::string& folder, const std::string& key) {
  const std::string configuration = Configuration(folder);
  // Stays nullopt when there is no configuration, which keeps nothing; an unreadable one gives "",
  // which counts as the user's and is copied.
  std::optional<std::string> digest;
  if (Exists(configuration)) digest = FileSha256(configuration);
  if (!KeepsConfiguration(digest, Key(key, KEY_QUERY_VALUE).Text(kRecordedConfiguration))) return false;
  const std::string kept = configuration + ".kept";
  // FALSE lets the copy replace a ".kept" file from an earlier run.
  if (!CopyFileW(Wide(configuration).c_str(), Wide(kept).c_str(), FALSE)) {
    platform::ThrowSystemError(platform::LastError(), "Cannot keep the configuration aside as", kept);
  }
  return true;
}

bool RestoreConfiguration(const std::string& folder) {
  const std::string configuration = Configuration(folder);
  const std::string kept = configuration + ".kept";
  if (!RestoresConfiguration(Exists(kept))) return false;
  // The move uses up the ".kept" file, so a second call finds nothing to restore and answers
  // false.
  if (!MoveFileExW(Wide(kept).c_str(), Wide(configuration).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    platform::ThrowSystemError(platform::LastError(), "Cannot put the kept configuration back over", configuration);
  }
  return true;
}

void RemoveLauncherFiles(const std::string& folder, const std::string& key) {
  // Only the first failure is remembered; later files are still tried, and the error is thrown at
  // the very end.
  DWORD failed = 0;
  std::string failedPath;
  const auto remove = [&](const std::string& path) {
    if (const DWORD error = DeleteLeftover(path); error != 0 && failed == 0) {
      failed = error;
      failedPath = path;
    }
  };
  remove(layout::Below(folder, layout::kHandOff));
  const std::string configuration = Configuration(folder);
  // The search returns bare names, so the folder is needed with its backslash:
  // "C:\V\lib\veltrix.cfg" gives "C:\V\lib\".
  const std::string lib = configuration.substr(0, configuration.rfind('\\') + 1);
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(Wide(platform::UniqueNamePattern(configuration)).c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = Utf8(found.cFileName);
      // The search pattern only narrows the candidates; IsLauncherLeftover decides by the
      // launcher's naming what may be deleted.
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && IsLauncherLeftover(name)) remove(lib + name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }

  Key settings(key, KEY_QUERY_VALUE | KEY_SET_VALUE);
  RecordedPath record{settings.Text(layout::kInstallPathValue), std::nullopt};
  if (!record.path.empty()) {
    record.sameFolder = Same(FolderOf(record.path), folder);
    if (NamesThisInstallation(record, folder)) {
      const LSTATUS status = RegDeleteValueW(settings.get(), Wide(layout::kInstallPathValue).c_str());
      // A value already gone is the result wanted, so it is no failure.
      if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
        platform::ThrowSystemError(static_cast<int>(status), "Cannot remove the value PATH of",
                                   "HKEY_CURRENT_USER\\" + key);
      }
    }
  }
  if (failed != 0) platform::ThrowSystemError(static_cast<int>(failed), "Cannot remove", failedPath);
}

}  // namespace veltrix::installer

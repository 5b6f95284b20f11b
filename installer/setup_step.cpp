// The steps of the Windows Installer package that its tables cannot say,
// run by the package as custom actions (from its Binary table, as the user
// who installs):
//   setup_step keep FOLDER     before an older installation is removed: a
//                              configuration changed since it was installed
//                              is copied aside, to lib\veltrix.cfg.kept
//   setup_step restore FOLDER  once the new files are in place: the kept
//                              configuration goes back over the new one
//   setup_step remove FOLDER   before a removal: what the launcher made that
//                              the tables cannot name (temporaries beside the
//                              configuration, its own record of this
//                              installation's path). A kept configuration
//                              stays: Wine's msiexec removes the older
//                              installation of an upgrade without saying it
//                              is one (no UPGRADINGPRODUCTCODE), between keep
//                              and restore.
// FOLDER is the rest of the command line as the package formats it, with its
// trailing backslash; a quoted argument would end in \" and lose its quote.
// Exit code 0 when the step is done, or had nothing to do.

#include <windows.h>
#include <wincrypt.h>

#include <string>

namespace {
constexpr wchar_t kKey[] = L"Software\\Quorvane\\VELTRIX";
// What the package wrote as the configuration's SHA-256 (lower-case hex).
constexpr wchar_t kRecordedConfiguration[] = L"InstalledConfigurationSHA256";

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::wstring Sha256(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::wstring hex;
  HCRYPTPROV provider = 0;
  HCRYPTHASH hash = 0;
  if (CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT) &&
      CryptCreateHash(provider, CALG_SHA_256, 0, 0, &hash)) {
    static BYTE buffer[1 << 16];
    DWORD n = 0;
    bool ok = true;
    while ((ok = ReadFile(file, buffer, sizeof buffer, &n, nullptr) != 0) && n > 0) {
      if (!CryptHashData(hash, buffer, n, 0)) ok = false;
      if (!ok) break;
    }
    BYTE value[32];
    DWORD size = sizeof value;
    if (ok && CryptGetHashParam(hash, HP_HASHVAL, value, &size, 0) && size == sizeof value) {
      for (BYTE b : value) {
        hex += L"0123456789abcdef"[b >> 4];
        hex += L"0123456789abcdef"[b & 15];
      }
    }
  }
  if (hash) CryptDestroyHash(hash);
  if (provider) CryptReleaseContext(provider, 0);
  CloseHandle(file);
  return hex;
}

std::wstring ReadText(HKEY key, const wchar_t* name) {
  wchar_t value[4096];
  DWORD type = 0;
  DWORD size = sizeof value - sizeof(wchar_t);
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ)) {
    return {};
  }
  std::wstring text(value, size / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return text;
}

// The same file by its identity, so that a long name, an 8.3 name or another
// spelling of this installation's exe all count, and nothing else does.
bool SameFile(const std::wstring& a, const std::wstring& b) {
  BY_HANDLE_FILE_INFORMATION info[2]{};
  const std::wstring* paths[2] = {&a, &b};
  for (int i = 0; i < 2; ++i) {
    HANDLE h = CreateFileW(paths[i]->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const BOOL got = GetFileInformationByHandle(h, &info[i]);
    CloseHandle(h);
    if (!got) return false;
  }
  return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
         info[0].nFileIndexHigh == info[1].nFileIndexHigh && info[0].nFileIndexLow == info[1].nFileIndexLow;
}

int Keep(const std::wstring& folder) {
  const std::wstring configuration = folder + L"\\lib\\veltrix.cfg";
  if (!Exists(configuration)) return 0;
  std::wstring recorded;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
    recorded = ReadText(key, kRecordedConfiguration);
    RegCloseKey(key);
  }
  // Without a record (laid out by hand, or by a package that kept none) it
  // is the user's, and kept.
  if (!recorded.empty() && Sha256(configuration) == recorded) return 0;
  return CopyFileW(configuration.c_str(), (configuration + L".kept").c_str(), FALSE) ? 0 : 1;
}

int Restore(const std::wstring& folder) {
  const std::wstring configuration = folder + L"\\lib\\veltrix.cfg";
  const std::wstring kept = configuration + L".kept";
  if (!Exists(kept)) return 0;
  return MoveFileExW(kept.c_str(), configuration.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ? 0 : 1;
}

int Remove(const std::wstring& folder) {
  int status = 0;
  const std::wstring lib = folder + L"\\lib\\";
  // The launcher's temporaries are veltrix.cfg.<unique part>.tmp; one still
  // held open cannot be deleted, and stays.
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((lib + L"veltrix.cfg.*.tmp").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !DeleteFileW((lib + found.cFileName).c_str())) {
        status = 1;
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  // The launcher's record of its path goes only when it is this
  // installation's: another copy's record is not ours to take.
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
    const std::wstring recorded = ReadText(key, L"PATH");
    if (!recorded.empty() && SameFile(recorded, folder + L"\\veltrix.exe") &&
        RegDeleteValueW(key, L"PATH") != ERROR_SUCCESS) {
      status = 1;
    }
    RegCloseKey(key);
  }
  return status;
}
}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const wchar_t* line = GetCommandLineW();
  // The program's own name, quoted or not.
  if (*line == L'"') {
    ++line;
    while (*line && *line != L'"') ++line;
    if (*line) ++line;
  } else {
    while (*line && *line != L' ' && *line != L'\t') ++line;
  }
  while (*line == L' ' || *line == L'\t') ++line;
  std::wstring step;
  while (*line && *line != L' ' && *line != L'\t') step += *line++;
  while (*line == L' ' || *line == L'\t') ++line;
  std::wstring folder(line);
  while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L' ' || folder.back() == L'"')) folder.pop_back();
  if (!folder.empty() && folder.front() == L'"') folder.erase(0, 1);
  if (folder.empty()) return 2;
  if (step == L"keep") return Keep(folder);
  if (step == L"restore") return Restore(folder);
  if (step == L"remove") return Remove(folder);
  return 2;
}

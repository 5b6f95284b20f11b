/*
 * Makes, reads and removes values with the Win32 registry calls themselves, so the code under test
 * is checked against what the system holds. Each ScratchRegistry has a key of its own below a
 * shared parent, and clears it both when it is made and when it goes. Opened keys are handed to
 * platform::RegKey together with the call's status, which callers look at before they use the
 * handle.
 */
#include <windows.h>

#include <stdexcept>
#include <vector>

#include "platform/registry.h"
#include "platform/windows/text.h"
#include "tests/registry/raw_registry.h"

namespace veltrix::test {

namespace {
constexpr wchar_t kParent[] = L"Software\\VeltrixTests";

// The raw call's key, owned as the code under test owns its keys.
platform::RegKey Owned(LONG status, HKEY key) { return platform::RegKey(status, reinterpret_cast<platform::RegHandle>(key)); }

HKEY Hkey(const platform::RegKey& key) { return reinterpret_cast<HKEY>(key.handle()); }

void Check(LONG status, std::string_view what, std::string_view path) {
  if (status != ERROR_SUCCESS) {
    throw std::runtime_error(std::string(what) + " \"" + std::string(path) + "\": " + std::to_string(status));
  }
}
}  // namespace

// Nothing has to be kept here, and state_ stays null; the type must still be complete where the
// destructor deletes through the unique_ptr.
struct ScratchRegistry::State {};

ScratchRegistry::ScratchRegistry() {
  static unsigned counter = 0;
  // The process id keeps test programs running side by side apart, the counter the objects within
  // one of them.
  key_ = "Software\\VeltrixTests\\" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++);
  // Process ids are used again, so a run that ended early may have left values under this very
  // name. The status is ignored, as the key is usually missing.
  RegDeleteTreeW(HKEY_CURRENT_USER, platform::Wide(key_).c_str());
}

ScratchRegistry::~ScratchRegistry() {
  RegDeleteTreeW(HKEY_CURRENT_USER, platform::Wide(key_).c_str());
  RegDeleteKeyW(HKEY_CURRENT_USER, kParent);  // only when no other test's key is left in it
}

std::string ScratchRegistry::Key(std::string_view sub) const {
  return sub.empty() ? key_ : key_ + "\\" + std::string(sub);
}

void RawSet(std::string_view keyPath, std::string_view name, std::uint32_t kind, std::string_view data) {
  HKEY opened = nullptr;
  const LONG status = RegCreateKeyExW(HKEY_CURRENT_USER, platform::Wide(keyPath).c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                      nullptr, &opened, nullptr);
  // The status travels with the handle, so Check can throw on a failed create before the null
  // handle is used.
  const platform::RegKey key = Owned(status, opened);
  Check(key.status(), "Cannot create", keyPath);
  // The system adds a NUL that was left out of a text's size when one
  // follows in memory; the padding makes sure none does.
  std::vector<BYTE> bytes(data.begin(), data.end());
  bytes.insert(bytes.end(), {0xAA, 0xAA, 0xAA, 0xAA});
  // The size passed is that of data alone, so the four padding bytes are not stored. They also
  // keep the buffer from being empty when data is.
  Check(RegSetValueExW(Hkey(key), platform::Wide(name).c_str(), 0, kind, bytes.data(), static_cast<DWORD>(data.size())),
        "Cannot set", name);
}

platform::RegKey RawOpen(std::string_view keyPath) {
  HKEY opened = nullptr;
  const LONG status = RegOpenKeyExW(HKEY_CURRENT_USER, platform::Wide(keyPath).c_str(), 0, KEY_QUERY_VALUE, &opened);
  return Owned(status, opened);
}

std::optional<RawValue> RawGet(std::string_view keyPath, std::string_view name) {
  const platform::RegKey key = RawOpen(keyPath);
  if (!key) return std::nullopt;
  const std::wstring wideName = platform::Wide(name);
  DWORD kind = 0;
  DWORD size = 0;
  // Sizes are in bytes, not characters, and include a NUL only if one was stored.
  if (RegQueryValueExW(Hkey(key), wideName.c_str(), nullptr, &kind, nullptr, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::string data(size, '\0');
  Check(RegQueryValueExW(Hkey(key), wideName.c_str(), nullptr, &kind, reinterpret_cast<BYTE*>(data.data()), &size),
        "Cannot query", name);
  // The second query sets size to what it really wrote, which can be less than the first one
  // reported.
  data.resize(size);
  return RawValue{kind, data};
}

bool RawKeyExists(std::string_view keyPath) { return static_cast<bool>(RawOpen(keyPath)); }

}  // namespace veltrix::test

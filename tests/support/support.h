#pragma once
// Test-only helpers on real files: temporary folders that clean up after
// themselves, raw bytes in and out, and the attributes the launcher resets.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veltrix::test {

// A new empty folder below the system's temporary folder, removed (with all
// it holds) when the object goes. path() is in the launcher's own form.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }
  // path() + separator + name.
  std::string operator/(std::string_view name) const;

 private:
  std::string path_;
};

// The one way the tests wait for something another process does: `done` is
// asked every `step` until it holds or `limit` has passed (it is asked once
// more then). Answers whether it held. A case waits for the event it needs,
// never for a time of its own.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit,
             std::chrono::milliseconds step = std::chrono::milliseconds(5));

void WriteBytes(std::string_view path, std::string_view bytes);
std::optional<std::string> ReadBytes(std::string_view path);
bool Exists(std::string_view path);
void MakeFolder(std::string_view path);

// Read-only: the Windows attribute, or the owner's write permission on POSIX.
void SetReadOnly(std::string_view path, bool readOnly);
bool IsReadOnly(std::string_view path);
// Hidden and system exist on Windows only (HasHiddenSystem), where
// SetHiddenSystem throws unless both take; elsewhere these do nothing.
bool HasHiddenSystem();
void SetHiddenSystem(std::string_view path);
bool IsHiddenOrSystem(std::string_view path);

// UTF-16LE bytes, as Windows keeps text, made here rather than by the code
// under test: of code units as they stand (unpaired surrogates too), or of
// UTF-8 text.
std::string Utf16(std::u16string_view text);
std::string Utf16(std::string_view utf8);
// The same with the NUL that ends text in the registry.
std::string Utf16z(std::u16string_view text);
std::string Utf16z(std::string_view utf8);

// The platform's path separator, "\" or "/".
char Separator();

// The path as std::filesystem takes it on this platform.
std::filesystem::path NativePath(std::string_view path);
// The names in a folder, sorted.
std::vector<std::string> Names(std::string_view folder);

// Environment variables of this process; nothing is an unset one.
std::optional<std::string> GetEnvironment(std::string_view name);
void SetEnvironment(std::string_view name, const std::optional<std::string>& value);

// A Linux file flag (chattr), the one thing that stops root from writing:
// 'i' (immutable: a folder then takes no new file, a file no change) or 'a'
// (append only). Answers whether the flag is in the requested state
// afterwards (false where chattr is not available). Under Wine the Linux
// chattr is started as a Unix program.
bool SetFileFlag(std::string_view path, char flag, bool on);

// Sets the flag for as long as it lives; `held` tells whether it took.
class Immutable {
 public:
  explicit Immutable(std::string path) : path_(std::move(path)), held(SetFileFlag(path_, 'i', true)) {}
  ~Immutable() { SetFileFlag(path_, 'i', false); }
  Immutable(const Immutable&) = delete;
  Immutable& operator=(const Immutable&) = delete;

 private:
  std::string path_;

 public:
  const bool held;
};

}  // namespace veltrix::test

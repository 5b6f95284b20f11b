#pragma once
// Test-only helpers on real files: temporary folders that clean up after
// themselves, raw bytes in and out, and the attributes the launcher resets.

#include <optional>
#include <string>
#include <string_view>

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

void WriteBytes(std::string_view path, std::string_view bytes);
std::optional<std::string> ReadBytes(std::string_view path);
bool Exists(std::string_view path);
void MakeFolder(std::string_view path);

// Read-only: the Windows attribute, or the owner's write permission on POSIX.
void SetReadOnly(std::string_view path, bool readOnly);
bool IsReadOnly(std::string_view path);
// Hidden and system exist on Windows only; elsewhere these do nothing.
void SetHiddenSystem(std::string_view path);
bool IsHiddenOrSystem(std::string_view path);

// The platform's path separator, "\" or "/".
char Separator();

}  // namespace veltrix::test

#include <sys/stat.h>

#include <filesystem>

#include "tests/support/support.h"

namespace veltrix::test {

std::filesystem::path NativePath(std::string_view path) {
  std::string host(path);
  for (char& c : host) {
    if (c == '\\') c = '/';
  }
  return host;
}

char Separator() { return '/'; }

void SetReadOnly(std::string_view path, bool readOnly) {
  namespace fs = std::filesystem;
  fs::permissions(NativePath(path), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  readOnly ? fs::perm_options::remove : fs::perm_options::add);
}

bool IsReadOnly(std::string_view path) {
  struct stat st {};
  return ::stat(NativePath(path).c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0;
}

void SetHiddenSystem(std::string_view) {}
bool IsHiddenOrSystem(std::string_view) { return false; }

}  // namespace veltrix::test

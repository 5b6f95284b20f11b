/*
 * Carries out the file, environment and flag helpers with POSIX calls and the chattr command,
 * turning each launcher path into its host form before the system sees it.
 */
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "tests/double/host_path.h"
#include "tests/support/support.h"

namespace veltrix::test {

// The double's own rule for turning the launcher's paths into host ones.
std::filesystem::path NativePath(std::string_view path) { return platform::HostPath(path); }

char Separator() { return '/'; }

void SetReadOnly(std::string_view path, bool readOnly) {
  namespace fs = std::filesystem;
  // All three write bits go or come together, while IsReadOnly looks at the owner's alone.
  fs::permissions(NativePath(path), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  readOnly ? fs::perm_options::remove : fs::perm_options::add);
}

bool IsReadOnly(std::string_view path) {
  struct stat st {};
  // A path that stat cannot examine counts as not read-only, so false does not prove that the file
  // exists.
  return ::stat(NativePath(path).c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0;
}

bool HasHiddenSystem() { return false; }
void SetHiddenSystem(std::string_view) {}
bool IsHiddenOrSystem(std::string_view) { return false; }

}  // namespace veltrix::test

namespace veltrix::test {

std::optional<std::string> GetEnvironment(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  return value ? std::optional<std::string>(value) : std::nullopt;
}

void SetEnvironment(std::string_view name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(std::string(name).c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(std::string(name).c_str());
  }
}

bool SetFileFlag(std::string_view path, char flag, bool on) {
  std::string quoted = "'";
  for (char c : NativePath(path).string()) {
    // Inside single quotes the shell leaves all else as it is. A quote closes the word, adds an
    // escaped one and opens it again: it's becomes 'it'\''s'.
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += "'";
  const std::string command = std::string("chattr ") + (on ? '+' : '-') + flag + " -- " + quoted + " 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

}  // namespace veltrix::test

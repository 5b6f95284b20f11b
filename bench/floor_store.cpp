// Floor of a start with a large per-user store: reads the store once and
// finds the start's two values in it, as the test double reads it (the
// same parser, the file read in the same pieces), and exits.
//   floor_store <store file>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/double/reg_file.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const int in = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (in < 0 || ::fstat(in, &st) != 0) return 1;
  std::string text;
  text.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (ssize_t n; (n = ::read(in, buffer, sizeof buffer)) != 0;) {
    if (n < 0) return 1;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(in);
  namespace regfile = veltrix::platform::regfile;
  const auto store = regfile::ParseStore(text);
  if (!store) return 1;
  const auto has = [&](std::string_view path, std::string_view name) {
    const regfile::Key* key = regfile::FindKey(*store, path);
    return key && regfile::FindValue(*key, name);
  };
  const bool found = has("Software\\POV-Ray\\CurrentVersion\\Windows", "Home") && has("Software\\Quorvane\\VELTRIX", "PATH");
  return found ? 0 : 1;
}

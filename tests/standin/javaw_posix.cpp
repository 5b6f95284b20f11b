// Test-only stand-in for the private Java runtime: records the arguments it
// was started with and its working directory, then ends.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  const char* record = std::getenv("VELTRIX_STANDIN_RECORD");
  if (!record) return 0;
  std::string text = "cwd=";
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd)) text += cwd;
  text += '\n';
  // What the launcher set up for itself must not reach the runtime.
  struct sigaction fileSizeLimit {};
  if (::sigaction(SIGXFSZ, nullptr, &fileSizeLimit) == 0 && fileSizeLimit.sa_handler == SIG_IGN) {
    text += "SIGXFSZ ignored\n";
  }
  for (int i = 1; i < argc; ++i) {
    text += "arg=";
    text += argv[i];
    text += '\n';
  }
  // Written aside and renamed, so a reader never sees half a record.
  const std::string partial = std::string(record) + ".partial";
  FILE* out = std::fopen(partial.c_str(), "wb");
  if (!out) return 1;
  std::fwrite(text.data(), 1, text.size(), out);
  std::fclose(out);
  return std::rename(partial.c_str(), record) == 0 ? 0 : 1;
}

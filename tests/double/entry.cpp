// The double's launcher: veltrix.exe's pass, on POSIX.

#include <csignal>

#include "launcher/launcher.h"
#include "platform/process.h"
#include "tests/double/arguments.h"

namespace {
void Noted(int) {}

// A file-size limit (ulimit -f) then fails the write with EFBIG, which is
// reported and cleaned up, rather than ending the process unannounced. A
// handler rather than SIG_IGN: a caught signal is back to its default in the
// runtime the launcher starts, an ignored one would stay ignored there.
void ReportFileSizeLimit() {
  struct sigaction old {};
  if (::sigaction(SIGXFSZ, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = Noted;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGXFSZ, &action, nullptr);
}
}  // namespace

int main(int argc, char** argv) {
  ReportFileSizeLimit();
  namespace platform = veltrix::platform;
  veltrix::Main([&] {
    return veltrix::StartInputs{platform::InstallFolder(), platform::ExeName(), platform::CommandText(argc, argv)};
  });
}

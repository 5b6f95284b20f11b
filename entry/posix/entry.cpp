#include <csignal>

#include "launcher/launcher.h"
#include "platform/posix/arguments.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  // A file-size limit (ulimit -f) then fails the write with EFBIG, which is
  // reported and cleaned up, rather than ending the process unannounced.
  std::signal(SIGXFSZ, SIG_IGN);
  namespace platform = veltrix::platform;
  veltrix::Main([&] {
    return veltrix::StartInputs{platform::InstallFolder(), platform::ExeName(), platform::CommandText(argc, argv)};
  });
}

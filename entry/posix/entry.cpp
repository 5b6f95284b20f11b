#include "launcher/launcher.h"
#include "platform/posix/arguments.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  namespace platform = veltrix::platform;
  veltrix::Main([&] {
    return veltrix::StartInputs{platform::InstallFolder(), platform::ExeName(), platform::CommandText(argc, argv)};
  });
}

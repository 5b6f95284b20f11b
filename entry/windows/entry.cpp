/*
 * Windows entry that passes the launcher its install folder, program name and argument text.
 */
#include <windows.h>

#include "launcher/command_line.h"
#include "launcher/launcher.h"
#include "platform/process.h"
#include "platform/windows/command_line.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  namespace platform = veltrix::platform;
  // Nothing is queried here: the platform calls run only when Main invokes the lambda.
  veltrix::Main([] {
    return veltrix::StartInputs{platform::InstallFolder(), platform::ExeName(),
                                std::string(veltrix::ArgumentText(platform::CommandLine()))};
  });
}

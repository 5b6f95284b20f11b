#include "launcher/launcher.h"
#include "platform/posix/arguments.h"

int main(int argc, char** argv) {
  veltrix::platform::SetArguments(argc, argv);
  veltrix::Main();
}

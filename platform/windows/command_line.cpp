/*
 * Hands the process's whole command line on, converted by Utf8.
 */
#include "platform/windows/command_line.h"

#include <windows.h>

#include "platform/windows/text.h"

namespace veltrix::platform {

std::string CommandLine() { return Utf8(GetCommandLineW()); }

}  // namespace veltrix::platform

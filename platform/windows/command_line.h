#pragma once
// The raw command line, which Windows hands over whole.

#include <string>

namespace veltrix::platform {
// The program's own name as it was typed, then the argument text.
std::string CommandLine();
}

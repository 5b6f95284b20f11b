#pragma once
// The double's command text, which Windows hands over whole.

#include <string>

namespace veltrix::platform {
// The arguments after the program's own name, joined with blanks.
std::string CommandText(int argc, char** argv);
}

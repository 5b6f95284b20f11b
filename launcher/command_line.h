#pragma once
// The argument text of a Windows command line.

#include <string_view>

namespace veltrix {

// The raw command line less the program's own name, as the system splits it
// off for argv[0] (up to the closing quote, or up to the first blank or tab),
// and less the blanks and tabs after it.
std::string_view ArgumentText(std::string_view commandLine);

}  // namespace veltrix

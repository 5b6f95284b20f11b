#include "tests/double/arguments.h"

namespace veltrix::platform {

// Windows hands over the raw text; joining argv with blanks matches it after
// the quotes are dropped, for ordinary command lines.
std::string CommandText(int argc, char** argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text += ' ';
    text += argv[i];
  }
  return text;
}

}  // namespace veltrix::platform

/*
 * Skips the program's name by position and returns a view into the caller's text, which must
 * outlive it.
 */
#include "launcher/command_line.h"

namespace veltrix {

std::string_view ArgumentText(std::string_view commandLine) {
  std::size_t i = 0;
  if (!commandLine.empty() && commandLine[0] == '"') {
    const auto close = commandLine.find('"', 1);
    // Without a closing quote the whole line counts as the name, leaving no arguments.
    i = close == std::string_view::npos ? commandLine.size() : close + 1;
  } else {
    i = commandLine.find_first_of(" \t");
    if (i == std::string_view::npos) i = commandLine.size();
  }
  const auto arguments = commandLine.find_first_not_of(" \t", i);
  return arguments == std::string_view::npos ? std::string_view() : commandLine.substr(arguments);
}

}  // namespace veltrix

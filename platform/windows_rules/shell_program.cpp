#include "platform/windows_rules/shell_program.h"

#include "platform/utf16.h"

namespace veltrix::platform {

namespace {
bool Fits(std::string_view path, std::size_t longest) { return Utf16FromWtf8(path).size() <= longest; }

// Nothing in it that a shell could take for a variable to expand.
bool Plain(std::string_view path) { return path.find('%') == std::string_view::npos; }

// The program's name below the folder, when it is there.
std::optional<std::string> Below(std::string_view folder, std::string_view program) {
  const std::string prefix = std::string(folder) + "\\";
  if (!program.starts_with(prefix) || program.size() == prefix.size()) return std::nullopt;
  return std::string(program.substr(prefix.size()));
}
}  // namespace

std::optional<ShellProgram> ShellProgramFor(const std::string& program, const std::string& folder,
                                            const ShortFormOf& shortFormOf) {
  ShellProgram chosen;
  std::string startIn = folder;
  if (!Fits(folder, kShellLongestFolder)) {
    chosen.folder = shortFormOf(folder);
    if (!chosen.folder || !Fits(*chosen.folder, kShellLongestFolder)) return std::nullopt;
    startIn = *chosen.folder;
  }
  const auto usable = [](const std::string& path) { return Plain(path) && Fits(path, kShellLongestPath); };
  std::optional<std::string> file;
  if (usable(program)) {
    file = program;
  } else if (auto shortProgram = shortFormOf(program); shortProgram && usable(*shortProgram)) {
    file = shortProgram;
  } else if (auto relative = Below(folder, program);
             relative && Plain(*relative) && Fits(startIn + "\\" + *relative, kShellLongestPath)) {
    file = relative;  // the shell resolves it against the folder it starts in
  } else if (Fits(program, kShellLongestPath)) {
    file = program;
  } else {
    return std::nullopt;
  }
  chosen.file = "\"" + *file + "\"";
  return chosen;
}

}  // namespace veltrix::platform

#pragma once
// Process services and the shell's start request.

#include <string>
#include <string_view>

namespace veltrix::platform {

// The folder that holds the running executable, without a trailing "\"
// unless it is a root.
std::string InstallFolder();
// The executable's file name without its extension.
std::string ExeName();

void SetWorkingDirectory(std::string_view path);

// The shell's "Open" of a program (its full path, unquoted: the request adds
// the quotes) in a window shown as usual, complete when it returns; an empty
// directory is the current one. A program that is not a regular
// file (a folder, a device) is a failed request. Windows: the program is
// handed in a form the shell takes as it is (see shell_program.h). Throws
// std::system_error naming the program and the system's reason when the
// request fails.
void ShellOpen(std::string_view file, std::string_view parameters, std::string_view directory);

// A modal box that reports a failure (a stop sign, one OK button); the test
// double writes "<title>: <message>" to stderr, as Windows does where the box
// cannot be shown.
void ShowFailureBox(std::string_view message, std::string_view title);

[[noreturn]] void EndProcess(int exitCode);

}  // namespace veltrix::platform

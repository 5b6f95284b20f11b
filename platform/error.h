#pragma once
// Failures of the operating system, carried as std::system_error whose
// message is the system's own text for the code.

#include <string>
#include <string_view>
#include <system_error>

namespace veltrix::platform {

// GetLastError() on Windows, errno on POSIX.
int LastError();

// The system's own text for an error code, without a trailing line end.
std::string ErrorText(int code);

const std::error_category& SystemCategory();

// Throws std::system_error whose what() reads: <action> "<path>": <system text>.
[[noreturn]] void ThrowSystemError(int code, std::string_view action, std::string_view path);

}  // namespace veltrix::platform

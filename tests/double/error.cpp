#include "platform/error.h"

#include <cerrno>
#include <cstring>

namespace veltrix::platform {

// To be asked before another call can change errno.
int LastError() { return errno; }

std::string ErrorText(int code, std::string_view) { return std::strerror(code); }

ErrorKind KindOfSystemCode(int code) { return KindOfErrno(code); }

}  // namespace veltrix::platform

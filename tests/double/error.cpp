#include "platform/error.h"

#include <cerrno>
#include <cstring>

namespace veltrix::platform {

int LastError() { return errno; }

std::string ErrorText(int code, std::string_view) { return std::strerror(code); }

ErrorKind KindOfSystemCode(int code) {
  switch (code) {
    case ENOENT:
    case ENOTDIR: return ErrorKind::NotFound;
    case ENOEXEC:
    case ELIBBAD: return ErrorKind::NotAProgram;
    case EACCES:
    case EPERM: return ErrorKind::AccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return ErrorKind::DiskFull;
    case ENAMETOOLONG: return ErrorKind::PathTooLong;
    case ETXTBSY: return ErrorKind::InUse;
    default: return ErrorKind::Other;
  }
}

}  // namespace veltrix::platform

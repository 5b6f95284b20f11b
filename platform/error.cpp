#include "platform/error.h"

#include <cerrno>

namespace veltrix::platform {

namespace {
class Category : public std::error_category {
 public:
  const char* name() const noexcept override { return "system"; }
  std::string message(int code) const override { return ErrorText(code); }
};
}  // namespace

const std::error_category& SystemCategory() {
  // Error categories compare by address, so there must be one object for the whole process: with a
  // second one KindOf would not recognise these codes.
  static const Category category;
  return category;
}

SystemError::SystemError(int code, const std::string& what, std::string_view path)
    : std::system_error(code, SystemCategory(), what),
      path_(std::make_shared<const std::string>(path)),
      text_(std::make_shared<const std::string>(what + ": " + ErrorText(code, path))) {}

// Keeps the category the code came with, so KindOf can still sort a portable code by its std::errc
// value.
SystemError::SystemError(std::error_code code, const std::string& what, std::string_view path)
    : std::system_error(code, what), path_(std::make_shared<const std::string>(path)) {}

// "Cannot open" and C:\a.tmp give: Cannot open "C:\a.tmp". std::system_error adds the colon and
// the system's text.
void ThrowSystemError(int code, std::string_view action, std::string_view path) {
  std::string what(action);
  what += " \"";
  what += path;
  what += '"';
  throw SystemError(code, what, path);
}

ErrorKind KindOf(const std::error_code& code) {
  if (code.category() == SystemCategory()) return KindOfSystemCode(code.value());
  if (code.category() == std::generic_category()) return KindOfErrno(code.value());
  return ErrorKind::Other;
}

ErrorKind KindOfErrno(int code) {
  switch (code) {
    case ENOENT:
    case ENOTDIR: return ErrorKind::NotFound;
    case ENOEXEC:
#ifdef ELIBBAD
    case ELIBBAD:
#endif
      return ErrorKind::NotAProgram;
    case EACCES:
    case EPERM: return ErrorKind::AccessDenied;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
    case EFBIG: return ErrorKind::DiskFull;
    case ENAMETOOLONG: return ErrorKind::PathTooLong;
    case ETXTBSY: return ErrorKind::InUse;
    default: return ErrorKind::Other;
  }
}

}  // namespace veltrix::platform

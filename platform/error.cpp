#include "platform/error.h"

namespace veltrix::platform {

namespace {
class Category : public std::error_category {
 public:
  const char* name() const noexcept override { return "system"; }
  std::string message(int code) const override { return ErrorText(code); }
};
}  // namespace

const std::error_category& SystemCategory() {
  static const Category category;
  return category;
}

SystemError::SystemError(int code, const std::string& what, std::string_view path)
    : std::system_error(code, SystemCategory(), what), path_(std::make_shared<const std::string>(path)) {}

void ThrowSystemError(int code, std::string_view action, std::string_view path) {
  std::string what(action);
  what += " \"";
  what += path;
  what += '"';
  throw SystemError(code, what, path);
}

ErrorKind KindOf(const std::error_code& code) {
  if (code.category() == SystemCategory()) return KindOfSystemCode(code.value());
  if (code.category() != std::generic_category()) return ErrorKind::Other;
  switch (static_cast<std::errc>(code.value())) {
    case std::errc::no_such_file_or_directory:
    case std::errc::not_a_directory: return ErrorKind::NotFound;
    case std::errc::executable_format_error: return ErrorKind::NotAProgram;
    case std::errc::permission_denied:
    case std::errc::operation_not_permitted: return ErrorKind::AccessDenied;
    case std::errc::no_space_on_device:
    case std::errc::file_too_large: return ErrorKind::DiskFull;
    default: return ErrorKind::Other;
  }
}

}  // namespace veltrix::platform

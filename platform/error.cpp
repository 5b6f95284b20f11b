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
    : std::system_error(code, SystemCategory(), what),
      path_(std::make_shared<const std::string>(path)),
      text_(std::make_shared<const std::string>(what + ": " + ErrorText(code, path))) {}

SystemError::SystemError(std::error_code code, const std::string& what, std::string_view path)
    : std::system_error(code, what), path_(std::make_shared<const std::string>(path)) {}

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
    case std::errc::filename_too_long: return ErrorKind::PathTooLong;
    case std::errc::text_file_busy: return ErrorKind::InUse;
    default: return ErrorKind::Other;
  }
}

ErrorKind KindOfWindowsCode(int code) {
  switch (code) {
    case 2:     // ERROR_FILE_NOT_FOUND
    case 3:     // ERROR_PATH_NOT_FOUND
    case 15:    // ERROR_INVALID_DRIVE
      return ErrorKind::NotFound;
    case 11:    // ERROR_BAD_FORMAT
    case 191:   // ERROR_INVALID_EXE_SIGNATURE
    case 192:   // ERROR_EXE_MARKED_INVALID
    case 193:   // ERROR_BAD_EXE_FORMAT
    case 216:   // ERROR_EXE_MACHINE_TYPE_MISMATCH
    case 126:   // ERROR_MOD_NOT_FOUND: a DLL of the program's own is missing
    case 1157:  // ERROR_DLL_NOT_FOUND
      return ErrorKind::NotAProgram;
    case 5:     // ERROR_ACCESS_DENIED
      return ErrorKind::AccessDenied;
    case 39:    // ERROR_HANDLE_DISK_FULL
    case 112:   // ERROR_DISK_FULL
    case 1295:  // ERROR_DISK_QUOTA_EXCEEDED
      return ErrorKind::DiskFull;
    case 225:   // ERROR_VIRUS_INFECTED
    case 226:   // ERROR_VIRUS_DELETED
      return ErrorKind::Antivirus;
    case 1260:  // ERROR_ACCESS_DISABLED_BY_POLICY: software restriction, AppLocker
    case 786:   // ERROR_ACCESS_DISABLED_NO_SAFER_UI_BY_POLICY
    case 4551:  // ERROR_SYSTEM_INTEGRITY_POLICY_VIOLATION: application control
      return ErrorKind::Policy;
    case 206:   // ERROR_FILENAME_EXCED_RANGE
    case 111:   // ERROR_BUFFER_OVERFLOW, "The file name is too long."
      return ErrorKind::PathTooLong;
    case 32:    // ERROR_SHARING_VIOLATION
    case 33:    // ERROR_LOCK_VIOLATION
    case 1224:  // ERROR_USER_MAPPED_FILE
      return ErrorKind::InUse;
    default:
      return ErrorKind::Other;
  }
}

}  // namespace veltrix::platform

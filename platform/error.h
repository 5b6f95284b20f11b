#pragma once
// Failures of the operating system, carried as std::system_error whose
// message is the system's own text for the code.

#include <memory>
#include <string>
#include <string_view>
#include <system_error>

namespace veltrix::platform {

// GetLastError() on Windows (the test double: errno).
int LastError();

// The system's own text for an error code, without a trailing line end. Its
// inserts ("%1 is not a valid Win32 application.") name `path`; with no path
// they are left out.
std::string ErrorText(int code, std::string_view path = {});

const std::error_category& SystemCategory();

// What ThrowSystemError throws: a std::system_error that also keeps the path
// it names, for a report that explains the failure.
class SystemError : public std::system_error {
 public:
  // what() reads: <what>: <the system's text, its inserts naming the path>.
  SystemError(int code, const std::string& what, std::string_view path);
  // A code of another category (the scripted Windows volume of the tests).
  SystemError(std::error_code code, const std::string& what, std::string_view path);
  const std::string& path() const noexcept { return *path_; }
  const char* what() const noexcept override { return text_ ? text_->c_str() : std::system_error::what(); }

 private:
  // Shared: copying an exception must not throw.
  std::shared_ptr<const std::string> path_;
  std::shared_ptr<const std::string> text_;
};

// Throws SystemError whose what() reads: <action> "<path>": <system text>.
[[noreturn]] void ThrowSystemError(int code, std::string_view action, std::string_view path);

// The few kinds of failure a user can act on differently.
enum class ErrorKind {
  NotFound,      // no such file or folder
  NotAProgram,   // there, but not a program this system can run
  AccessDenied,  // this user may not do it
  DiskFull,      // no room left for the data (also a quota or file-size limit)
  Antivirus,     // an antivirus program blocked or removed the file
  Policy,        // a policy of the administrator blocks it
  PathTooLong,   // a path too long for the system or the shell
  InUse,         // another program holds the file
  Other,
};

// The kind of a failure's code: this system's codes (SystemCategory()) and
// the portable ones (std::errc); Other for any other category.
ErrorKind KindOf(const std::error_code& code);
// The kind of one of this system's own codes: on Windows the table of
// windows_rules/error_codes.h, on the test double its errno.
ErrorKind KindOfSystemCode(int code);
// The kind of an errno value, the codes of std::generic_category().
ErrorKind KindOfErrno(int code);

}  // namespace veltrix::platform

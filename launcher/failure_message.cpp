#include "launcher/failure_message.h"

namespace veltrix {

namespace {
using platform::ErrorKind;

// The per-user place the installation notes suggest; it is a path the user
// can paste into Explorer as it stands.
constexpr std::string_view kOwnFolder = "%LOCALAPPDATA%\\Programs\\Veltrix";

// Built up piece by piece: GCC 12 warns (-Wrestrict) of "x" + string + "x".
std::string Quoted(std::string_view text) {
  std::string quoted(1, '"');
  quoted += text;
  quoted += '"';
  return quoted;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The folder to name for a failing path: the install folder for anything in
// it, otherwise the folder that holds the path itself.
std::string FolderOf(const StartFailure& failure) {
  const std::string& install = failure.installFolder;
  const std::string& path = failure.path;
  if (path.empty()) return install;
  if (!install.empty() && path.starts_with(install) &&
      (path.size() == install.size() || IsSeparator(path[install.size()]) || IsSeparator(install.back()))) {
    return install;
  }
  const auto last = path.find_last_of("\\/");
  if (last == std::string::npos || last == 0) return path;
  return path.substr(0, last);
}

std::string WhatFailed(const StartFailure& failure) {
  if (failure.step == StartStep::HandOff && !failure.document.empty()) {
    return "Veltrix could not open " + Quoted(failure.document) + ".";
  }
  return "Veltrix could not start.";
}

bool RuntimeCannotRun(const StartFailure& failure) {
  return failure.step == StartStep::Runtime &&
         (failure.kind == ErrorKind::NotFound || failure.kind == ErrorKind::NotAProgram ||
          failure.kind == ErrorKind::AccessDenied);
}

bool FolderNotWritable(const StartFailure& failure) {
  return (failure.step == StartStep::HandOff || failure.step == StartStep::Configuration) &&
         failure.kind == ErrorKind::AccessDenied;
}
}  // namespace

std::string FailureMessage(const StartFailure& failure) {
  std::string cause, next;
  if (failure.kind == ErrorKind::DiskFull) {
    const std::string folder = FolderOf(failure);
    cause = folder.empty() ? "There is not enough free space on the drive."
                           : "There is not enough free space on the drive that holds " + Quoted(folder) + ".";
    next = "Free some space on that drive, then start Veltrix again.";
  } else if (RuntimeCannotRun(failure)) {
    cause = "The Java runtime that comes with Veltrix is missing or damaged.";
    next = "Reinstall Veltrix to repair it.";
  } else if (FolderNotWritable(failure)) {
    const std::string folder = Quoted(FolderOf(failure));
    cause = "Veltrix needs to change files in the folder " + folder +
            ", and this user account does not have permission to do so.";
    next = "Install Veltrix in a folder of your own, such as " + std::string(kOwnFolder) +
           ", or ask an administrator for modify rights on " + folder + ".";
  } else {
    next = "Start Veltrix again. If it keeps failing, reinstall Veltrix.";
  }
  std::string message = WhatFailed(failure) + "\n\n";
  if (!cause.empty()) message += cause + "\n\n";
  message += next + "\n\n";
  message += failure.technical;
  return message;
}

}  // namespace veltrix

#include "platform/windows_rules/error_codes.h"

namespace veltrix::platform {

ErrorKind KindOfWindowsCode(int code) {
  switch (code) {
    case win::kFileNotFound:
    case win::kPathNotFound:
    case win::kInvalidDrive: return ErrorKind::NotFound;
    case win::kBadFormat:
    case win::kInvalidExeSignature:
    case win::kExeMarkedInvalid:
    case win::kBadExeFormat:
    case win::kExeMachineTypeMismatch:
    case win::kModNotFound:  // a DLL of the program's own is missing
    case win::kDllNotFound: return ErrorKind::NotAProgram;
    case win::kAccessDenied: return ErrorKind::AccessDenied;
    case win::kHandleDiskFull:
    case win::kDiskFull:
    case win::kDiskQuotaExceeded: return ErrorKind::DiskFull;
    case win::kVirusInfected:
    case win::kVirusDeleted: return ErrorKind::Antivirus;
    case win::kAccessDisabledByPolicy:  // software restriction, AppLocker
    case win::kAccessDisabledNoSaferUiByPolicy:
    // Application control.
    case win::kSystemIntegrityPolicyViolation: return ErrorKind::Policy;
    case win::kFilenameExcedRange:
    case win::kBufferOverflow: return ErrorKind::PathTooLong;
    case win::kSharingViolation:
    case win::kLockViolation:
    case win::kUserMappedFile: return ErrorKind::InUse;
    default: return ErrorKind::Other;
  }
}

// A file held open elsewhere is also refused as access denied: a delete is
// pending on it, or its holder shares no deletion with a rename.
bool IsWindowsSharingConflict(int code) {
  const ErrorKind kind = KindOfWindowsCode(code);
  return kind == ErrorKind::InUse || kind == ErrorKind::AccessDenied;
}

}  // namespace veltrix::platform

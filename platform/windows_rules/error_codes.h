#pragma once
// The Windows error codes (winerror.h) the launcher tells apart, and what each
// means to it: the one table, built on every system, so that the Windows layer,
// its rules built natively and the scripted Windows volume of the tests all
// read a code the same way.

#include "platform/error.h"

namespace veltrix::platform {

namespace win {
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kAccessDenied = 5;
inline constexpr int kInvalidHandle = 6;
inline constexpr int kNotEnoughMemory = 8;
inline constexpr int kBadFormat = 11;
inline constexpr int kInvalidDrive = 15;
inline constexpr int kWriteProtect = 19;
inline constexpr int kSharingViolation = 32;
inline constexpr int kLockViolation = 33;
inline constexpr int kHandleDiskFull = 39;
inline constexpr int kFileExists = 80;
inline constexpr int kInvalidParameter = 87;
inline constexpr int kBufferOverflow = 111;  // "The file name is too long."
inline constexpr int kDiskFull = 112;
inline constexpr int kModNotFound = 126;
inline constexpr int kBadPathname = 161;
inline constexpr int kAlreadyExists = 183;
inline constexpr int kInvalidExeSignature = 191;
inline constexpr int kExeMarkedInvalid = 192;
inline constexpr int kBadExeFormat = 193;
inline constexpr int kFilenameExcedRange = 206;
inline constexpr int kExeMachineTypeMismatch = 216;
inline constexpr int kMoreData = 234;
inline constexpr int kVirusInfected = 225;
inline constexpr int kVirusDeleted = 226;
inline constexpr int kAccessDisabledNoSaferUiByPolicy = 786;
inline constexpr int kBadDatabase = 1009;
inline constexpr int kIoFailed = 1016;
inline constexpr int kKeyDeleted = 1018;
inline constexpr int kDllNotFound = 1157;
inline constexpr int kUserMappedFile = 1224;
inline constexpr int kAccessDisabledByPolicy = 1260;
inline constexpr int kDiskQuotaExceeded = 1295;
inline constexpr int kSystemIntegrityPolicyViolation = 4551;
}  // namespace win

// The kind of a Windows error code, on any system.
ErrorKind KindOfWindowsCode(int code);

// Whether a Windows code comes from another process having the file open at
// that moment, so that trying again shortly may succeed: a replace refused
// while another process has the file open comes back as any of these.
bool IsWindowsSharingConflict(int code);

}  // namespace veltrix::platform

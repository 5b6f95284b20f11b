/*
 * Sorts a Win32 error code into one of five answers, then reduces that answer to yes or no, where
 * Denied alone gives no.
 */
#include "platform/windows/may_replace.h"

namespace veltrix::platform {

DeleteAccess DeleteAccessOf(std::uint32_t error) {
  switch (error) {
    case 0: return DeleteAccess::Granted;
    case kErrorAccessDenied: return DeleteAccess::Denied;
    case kErrorSharingViolation:
    case kErrorLockViolation: return DeleteAccess::InUse;
    case kErrorFileNotFound:
    case kErrorPathNotFound: return DeleteAccess::Missing;
    // An unlisted code, such as 1, still lets the rename be tried.
    default: return DeleteAccess::Failed;
  }
}

bool MayReplaceGiven(DeleteAccess answer) { return answer != DeleteAccess::Denied; }

}  // namespace veltrix::platform

#include "platform/windows_rules/may_replace.h"

#include "platform/windows_rules/error_codes.h"

namespace veltrix::platform {

DeleteAccess DeleteAccessOf(std::uint32_t error) {
  if (error == 0) return DeleteAccess::Granted;
  switch (KindOfWindowsCode(static_cast<int>(error))) {
    case ErrorKind::AccessDenied: return DeleteAccess::Denied;
    case ErrorKind::InUse: return DeleteAccess::InUse;
    case ErrorKind::NotFound: return DeleteAccess::Missing;
    default: return DeleteAccess::Failed;
  }
}

bool MayReplaceGiven(DeleteAccess answer) { return answer != DeleteAccess::Denied; }

}  // namespace veltrix::platform

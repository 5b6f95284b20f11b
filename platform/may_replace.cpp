/*
 * Only an explicit denial forbids a replacement; any other answer allows it.
 */
#include "platform/may_replace.h"

namespace veltrix::platform {

bool MayReplaceGiven(DeleteAccess answer) { return answer != DeleteAccess::Denied; }

}  // namespace veltrix::platform

// Whether the configuration is renamed over or rewritten in place, for every
// answer the request for the right to delete it can give on Windows.

#include <gtest/gtest.h>

#include "platform/windows_rules/may_replace.h"
#include "platform/windows_rules/error_codes.h"

namespace veltrix {
namespace {

using platform::DeleteAccess;

struct Case {
  const char* situation;
  std::uint32_t error;  // of the open for deletion; 0: it was opened
  DeleteAccess answer;
  bool mayReplace;
};

TEST(MayReplaceGiven, OnlyAFileThatRefusesDeletionIsRewrittenInPlace) {
  const Case cases[] = {
      {"a plain file", 0, DeleteAccess::Granted, true},
      {"a hidden and system file, attributes being no bar to deletion", 0, DeleteAccess::Granted, true},
      {"a read-only file", platform::win::kAccessDenied, DeleteAccess::Denied, false},
      {"a file whose access list refuses deletion", platform::win::kAccessDenied, DeleteAccess::Denied, false},
      {"a file another program holds open without sharing deletion", platform::win::kSharingViolation,
       DeleteAccess::InUse, true},
      {"a file another program has a range of locked", platform::win::kLockViolation, DeleteAccess::InUse, true},
      {"a file removed since it was read", platform::win::kFileNotFound, DeleteAccess::Missing, true},
      {"a folder removed since the file was read", platform::win::kPathNotFound, DeleteAccess::Missing, true},
      {"a failure of another kind (a bad name, 123), which the rename reports itself", 123, DeleteAccess::Failed,
       true},
      {"a device not ready (21), reported by the rename too", 21, DeleteAccess::Failed, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::DeleteAccessOf(c.error), c.answer) << c.situation;
    EXPECT_EQ(platform::MayReplaceGiven(c.answer), c.mayReplace) << c.situation;
  }
}

}  // namespace
}  // namespace veltrix

// Whether the configuration is renamed over or rewritten in place, for every
// answer the request for the right to delete it can give on Windows.

#include <gtest/gtest.h>

#include "platform/may_replace.h"

namespace veltrix {
namespace {

using platform::DeleteAccess;

struct Case {
  const char* situation;
  DeleteAccess answer;
  bool mayReplace;
};

TEST(MayReplaceGiven, OnlyAFileThatRefusesDeletionIsRewrittenInPlace) {
  const Case cases[] = {
      {"a plain file", DeleteAccess::Granted, true},
      {"a hidden and system file, attributes being no bar to deletion", DeleteAccess::Granted, true},
      {"a read-only file", DeleteAccess::Denied, false},
      {"a file whose access list refuses deletion", DeleteAccess::Denied, false},
      {"a file another program holds open without sharing deletion", DeleteAccess::InUse, true},
      {"a file removed since it was read", DeleteAccess::Missing, true},
      {"a failure of another kind, which the rename reports itself", DeleteAccess::Failed, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::MayReplaceGiven(c.answer), c.mayReplace) << c.situation;
  }
}

}  // namespace
}  // namespace veltrix

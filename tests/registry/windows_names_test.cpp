// The registry's names where <windows.h> came first: its REG_SZ, REG_DWORD
// and HKEY_CURRENT_USER macros take the place of ours and mean the same.

#include <windows.h>

#include "registry/registry.h"

#include <gtest/gtest.h>

#include "tests/registry/raw_registry.h"
#include "tests/support/support.h"

namespace veltrix {
namespace {

TEST(WindowsNames, TheSystemsMacrosNameTheSameKindsAndRoot) {
  test::ScratchRegistry scratch;
  EnsureUserKey(scratch.Key("Made"), HKEY_CURRENT_USER);
  EXPECT_TRUE(test::RawKeyExists(scratch.Key("Made")));

  PutUserValue(scratch.Key("Made"), "number", std::int32_t{42}, REG_DWORD);
  PutUserValue(scratch.Key("Made"), "text", std::string("x"), REG_SZ);
  EXPECT_EQ(test::RawGet(scratch.Key("Made"), "number"), (test::RawValue{4, std::string("\x2A\0\0\0", 4)}));
  EXPECT_EQ(test::RawGet(scratch.Key("Made"), "text"), (test::RawValue{1, test::Utf16z(u"x")}));
}

}  // namespace
}  // namespace veltrix

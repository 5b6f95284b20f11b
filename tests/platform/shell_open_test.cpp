// The platform layer's own promises, on the real system.

#include <gtest/gtest.h>

#include "platform/error.h"
#include "platform/process.h"
#include "tests/support/support.h"

namespace veltrix {
namespace {

TEST(ShellOpen, AMissingProgramIsAFailureNamingItWithTheSystemsReason) {
  test::TempFolder folder;
  const std::string missing = folder / "javaw.exe";
  try {
    platform::ShellOpen(missing, "-cp lib\\jre\\lib\\jvm.lib VELTRIX3 ", "");
    FAIL() << "no failure";
  } catch (const std::system_error& failure) {
    // The file-not-found code is 2 on both systems.
    EXPECT_EQ(failure.code().value(), 2);
    EXPECT_EQ(std::string(failure.what()), "Cannot start \"" + missing + "\": " + platform::ErrorText(2));
  }
}

TEST(ShellOpen, AFolderNamedAsTheProgramIsAFailureNamingItAndIsNotOpened) {
  test::TempFolder folder;
  const std::string program = folder / "javaw.exe";
  test::MakeFolder(program);
  try {
    platform::ShellOpen(program, "-cp lib\\jre\\lib\\jvm.lib VELTRIX3 ", "");
    FAIL() << "no failure";
  } catch (const std::system_error& failure) {
    // What each system's own start answers for a folder: access denied.
    const int accessDenied = test::Separator() == '\\' ? 5 : 13;
    EXPECT_EQ(failure.code().value(), accessDenied);
    EXPECT_EQ(std::string(failure.what()), "Cannot start \"" + program + "\": " + platform::ErrorText(accessDenied));
  }
}

}  // namespace
}  // namespace veltrix

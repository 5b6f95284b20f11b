/*
 * Pins the exact launch parameters and the quoted javaw.exe path built from the folder that is
 * passed in.
 */
#include "launcher/launcher.h"

#include <gtest/gtest.h>

#include "tests/support/support.h"

namespace veltrix {
namespace {
TEST(Launch, ParametersAndProgram) {
  EXPECT_EQ(LaunchParameters(), "-cp lib\\jre\\lib\\jvm.lib VELTRIX3 ");
  EXPECT_EQ(RuntimeProgram("C:\\Apps\\Veltrix"), "\"C:\\Apps\\Veltrix\\lib\\jre\\bin\\javaw.exe\"");
}
}  // namespace
}  // namespace veltrix

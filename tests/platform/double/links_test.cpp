// A new file is never written through a link or a FIFO that has its name.

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "platform/file.h"
#include "tests/support/special_names.h"

namespace veltrix {
namespace {

using test::Links;

TEST_F(Links, AreNeverWrittenThrough) {
  for (const std::string& name : Names()) {
    SCOPED_TRACE(name);
    EXPECT_THROW(platform::CreateForWriting(name), std::system_error);
  }
  ExpectOutsideUntouched();
}

}  // namespace
}  // namespace veltrix

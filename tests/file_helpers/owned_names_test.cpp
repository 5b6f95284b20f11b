// Links and FIFOs in a name the launcher owns: acted on as themselves and
// never followed.

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "file_helpers/file_helpers.h"
#include "tests/support/special_names.h"

namespace veltrix {
namespace {

namespace fs = std::filesystem;
using test::Links;

TEST_F(Links, AreSpecialNamesWithoutContentAndGoAsThemselves) {
  for (const std::string& name : Names()) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(NameItselfHasContent(name));
    EXPECT_TRUE(IsSpecialName(name));
    ForceDelete(name);
    EXPECT_FALSE(fs::exists(fs::symlink_status(name)));
  }
  ExpectOutsideUntouched();
}

}  // namespace
}  // namespace veltrix

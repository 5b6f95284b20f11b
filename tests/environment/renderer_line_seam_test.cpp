// The renderer line for POV-Ray's folder over a scripted Windows volume,
// whose ANSI code page is Windows-1252 and whose 8.3 names are given per
// folder: under Wine every name has an 8.3 form, and one that the code page
// cannot hold never comes up.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "environment/configuration.h"
#include "tests/support/virtual_disk.h"

namespace veltrix {
namespace {

const std::string kGreek = "C:\\\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC";  // Ελληνικά
const std::string kLone = "C:\\POV\xED\xA0\x80";      // a lone surrogate, U+D800
const std::string kReplaced = "C:\\POV\xEF\xBF\xBD";  // U+FFFD in its place

TEST(RendererLineSeam, AFolderTheCodePageCannotHoldIsNamedByItsOwn8Dot3FormOrNotAtAll) {
  struct Case {
    const char* what;
    std::string home;
    std::optional<std::string> shortName;  // the folder's, when it is there
    std::optional<std::string> line;
  };
  const Case cases[] = {
      {"in the code page", "C:\\Caf\xC3\xA9", std::nullopt, "C:\\Caf\xE9\\bin\\pvengine.exe"},
      {"an 8.3 form", kGreek, "EE6B~1", "C:\\EE6B~1\\bin\\pvengine.exe"},
      {"no 8.3 form", kGreek, std::nullopt, std::nullopt},
      {"an 8.3 form outside the code page too", kGreek, "\xCE\x95~1", std::nullopt},
      {"a lone surrogate", kLone, "POV~2", "C:\\POV~2\\bin\\pvengine.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::VirtualDisk disk;
    disk.AddFolder(kReplaced).shortName = "POV~1";
    disk.AddFolder(c.home).shortName = c.shortName;
    EXPECT_EQ(RendererLineFor(c.home), c.line);
  }
  test::VirtualDisk empty;
  EXPECT_EQ(RendererLineFor(kGreek), std::nullopt) << "a folder that is not there";
  EXPECT_EQ(RendererLineFor(kLone), std::nullopt) << "a folder that is not there";
}

}  // namespace
}  // namespace veltrix

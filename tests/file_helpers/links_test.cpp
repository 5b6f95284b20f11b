// Links and FIFOs in a name the launcher owns: acted on as themselves, never
// followed, and never written through.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <system_error>

#include "file_helpers/file_helpers.h"
#include "platform/files.h"
#include "tests/support/support.h"

namespace veltrix {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

class Links : public ::testing::Test {
 protected:
  Links() {
    test::WriteBytes(target, "not the launcher's");
    test::SetReadOnly(target, true);
    fs::create_directory(folder);
  }
  // What must stay as it was outside, whatever is done to the names.
  void ExpectOutsideUntouched() {
    EXPECT_EQ(test::ReadBytes(target), "not the launcher's");
    EXPECT_TRUE(test::IsReadOnly(target));
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_FALSE(fs::exists(fs::symlink_status(nowhere)));
  }
  // A link to a read-only file, one that points nowhere, one to a folder, a FIFO.
  std::vector<std::string> Names() {
    const std::string names[] = {install / "file", install / "dangling", install / "folder", install / "fifo"};
    fs::create_symlink(target, names[0]);
    fs::create_symlink(nowhere, names[1]);
    fs::create_directory_symlink(folder, names[2]);
    EXPECT_EQ(::mkfifo(names[3].c_str(), 0600), 0);
    return {std::begin(names), std::end(names)};
  }
  TempFolder install;
  TempFolder outside;
  const std::string target = outside / "target.dat";
  const std::string folder = outside / "folder";
  const std::string nowhere = outside / "nowhere.dat";
};

TEST_F(Links, AreSpecialNamesWithoutContentAndGoAsThemselves) {
  for (const std::string& name : Names()) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(NameHasContent(name));
    EXPECT_TRUE(IsSpecialName(name));
    ForceDelete(name);
    EXPECT_FALSE(fs::exists(fs::symlink_status(name)));
  }
  ExpectOutsideUntouched();
}

TEST_F(Links, AreNeverWrittenThrough) {
  for (const std::string& name : Names()) {
    SCOPED_TRACE(name);
    EXPECT_THROW(platform::CreateForWriting(name), std::system_error);
  }
  ExpectOutsideUntouched();
}

}  // namespace
}  // namespace veltrix

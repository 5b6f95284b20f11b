#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "environment/configuration.h"
#include "tests/support/support.h"

namespace veltrix {
namespace {

namespace fs = std::filesystem;
using test::Names;
using test::TempFolder;
using Strings = std::vector<std::string>;

const std::string R = "C:\\Program Files\\POV-Ray\\bin\\pvengine.exe";
const std::string kStale = "a=1\r\nD:\\old\\bin\\pvengine.exe\r\nb=2\r\n";
const std::string kSynced = "a=1\r\n" + R + "\r\nb=2\r\n\r\n";

// An install folder's lib folder with the configuration, and a temporary
// folder of its own so that anything left behind there shows.
class Configuration : public ::testing::Test {
 protected:
  void SetUp() override {
    test::MakeFolder(lib);
    test::MakeFolder(temp);
    for (const char* name : kTempVariables) {
      saved.push_back(test::GetEnvironment(name));
      test::SetEnvironment(name, temp);
    }
  }
  void TearDown() override {
    for (std::size_t i = 0; i < saved.size(); ++i) test::SetEnvironment(kTempVariables[i], saved[i]);
  }

  fs::file_time_type Stamp() const { return fs::last_write_time(test::NativePath(config)); }
  void AgeTheFile() const {
    fs::last_write_time(test::NativePath(config), fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
  }
  void ExpectNothingElse() const {
    EXPECT_EQ(Names(lib), Strings{"veltrix.cfg"});
    EXPECT_EQ(Names(temp), Strings{});
  }

  static constexpr const char* kTempVariables[] = {"TMPDIR", "TMP", "TEMP"};
  std::vector<std::optional<std::string>> saved;
  TempFolder folder;
  const std::string lib = folder / "lib";
  const std::string temp = folder / "temp";
  const std::string config = ConfigurationPath(folder.path());
};

TEST_F(Configuration, PathIsBelowTheInstallFolder) {
  EXPECT_EQ(ConfigurationPath("C:\\Apps\\Veltrix"), "C:\\Apps\\Veltrix\\lib\\veltrix.cfg");
}

TEST_F(Configuration, AReadOnlyConfigurationIsRewritten) {
  test::WriteBytes(config, kStale);
  test::SetReadOnly(config, true);
  SyncConfiguration(ConfigurationAt(config), R);
  EXPECT_EQ(test::ReadBytes(config), kSynced);
  EXPECT_FALSE(test::IsReadOnly(config));
  ExpectNothingElse();
}

// Many pieces of the file's reading, every kind of line end and a renderer
// line near the end.
TEST_F(Configuration, ALargeConfigurationIsStreamedThroughThePass) {
  std::string text;
  std::string expected;
  for (int i = 0; i < 60000; ++i) {
    const std::string line = "key" + std::to_string(i) + "=" + std::string(static_cast<std::size_t>(i % 97), 'v');
    text += line + ((i % 3 == 0) ? "\r\n" : (i % 3 == 1) ? "\n" : "\r");
    expected += line + "\r\n";
  }
  const std::string last(100000, 'z');
  text += "renderer=D:\\old\\pvengine.exe\r\n" + last;
  expected += R + "\r\n" + last + "\r\n\r\n";
  test::WriteBytes(config, text);
  SyncConfiguration(ConfigurationAt(config), R);
  EXPECT_TRUE(test::ReadBytes(config) == expected);
  ExpectNothingElse();
}

// The new text's bytes reach the file in their order when small ones the
// writing gathers (lines whose end changes) are followed by long stretches of
// unchanged lines, written as they stand, and then by small ones again.
TEST_F(Configuration, GatheredBytesAndLongUnchangedStretchesKeepTheirOrder) {
  std::string text;
  std::string expected;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 40; ++i) {
      const std::string line = "changed" + std::to_string(round) + "." + std::to_string(i);
      text += line + "\n";
      expected += line + "\r\n";
    }
    std::string unchanged;
    for (int i = 0; unchanged.size() < (std::size_t{3} << 19); ++i) {
      unchanged += "kept" + std::to_string(round) + "." + std::to_string(i) + "=" + std::string(40, 'k') + "\r\n";
    }
    text += unchanged;
    expected += unchanged;
  }
  text += "D:\\old\\pvengine.exe\r\n";
  expected += R + "\r\n\r\n";
  test::WriteBytes(config, text);
  SyncConfiguration(ConfigurationAt(config), R);
  EXPECT_TRUE(test::ReadBytes(config) == expected);
  ExpectNothingElse();
}

// Lines longer than any piece of the reading or the writing, among short
// ones: a renderer line that began several pieces back is cut out of the file
// itself, and long lines are carried whole.
TEST_F(Configuration, LinesLongerThanAnyPieceAreCarriedOrCutBack) {
  const std::string carried(3 << 20, 'a');
  const std::string last(1 << 20, 'e');
  std::string shortLines;
  for (int i = 0; i < 1000; ++i) shortLines.append("k").append(std::to_string(i)).append("\r\n");
  const std::string text = carried + "\r\nshort\n" + std::string(2 << 20, 'b') + "pvengine.exe" +
                           std::string(1 << 20, 'c') + "\r\n" + shortLines + std::string(700000, 'd') +
                           "pvengine.exe\r" + last;
  test::WriteBytes(config, text);
  SyncConfiguration(ConfigurationAt(config), R);
  const std::string expected =
      carried + "\r\nshort\r\n" + R + "\r\n" + shortLines + R + "\r\n" + last + "\r\n\r\n";
  EXPECT_TRUE(test::ReadBytes(config) == expected);
  ExpectNothingElse();
}

TEST_F(Configuration, LeftAloneWhenNoLineIsToChange) {
  const Strings texts = {"", kSynced, "a\r\nb\nc\r", "D:\\old\\pvengine.exe\r\n" + R + "\r\n"};
  for (const std::string& text : texts) {
    test::WriteBytes(config, text);
    AgeTheFile();
    const auto before = Stamp();
    SyncConfiguration(ConfigurationAt(config), R);
    EXPECT_EQ(test::ReadBytes(config), text);
    EXPECT_EQ(Stamp(), before) << "rewritten: " << text;
    ExpectNothingElse();
  }
}

TEST_F(Configuration, AMissingConfigurationIsNotCreated) {
  SyncConfiguration(ConfigurationAt(config), R);
  EXPECT_EQ(Names(lib), Strings{});
}

// A locked-down install folder whose configuration alone is open to the user.
TEST_F(Configuration, RewrittenInPlaceWhenTheFolderTakesNoNewFile) {
  test::WriteBytes(config, kStale);
  const test::Immutable locked(lib);
  ASSERT_TRUE(locked.held) << "chattr +i did not take on " << lib;
  SyncConfiguration(ConfigurationAt(config), R);
  EXPECT_EQ(test::ReadBytes(config), kSynced);
  ExpectNothingElse();
}

TEST_F(Configuration, AConfigurationThatCannotBeWrittenStaysAsItWasAndTheFailureIsRaised) {
  struct Lock {
    const char* name;
    bool folder;
    bool file;
  };
  for (const Lock lock : {Lock{"file only", false, true}, Lock{"folder and file", true, true}}) {
    test::WriteBytes(config, kStale);
    const test::Immutable lockedFile(config);
    std::optional<test::Immutable> lockedFolder;
    if (lock.folder) lockedFolder.emplace(lib);
    ASSERT_TRUE(lockedFile.held && (!lockedFolder || lockedFolder->held)) << lock.name << ": chattr +i did not take";
    try {
      SyncConfiguration(ConfigurationAt(config), R);
      ADD_FAILURE() << lock.name << ": no failure raised";
    } catch (const std::system_error& failure) {
      EXPECT_NE(std::string(failure.what()).find("\"" + config + "\": "), std::string::npos) << failure.what();
    }
    EXPECT_EQ(test::ReadBytes(config), kStale) << lock.name;
    ExpectNothingElse();
  }
}

}  // namespace
}  // namespace veltrix

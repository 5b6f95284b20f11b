// The POSIX stand-in's per-user store file: its format as people and the
// system's export tool write it, its safety, and writers at once.

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/registry.h"
#include "registry/registry.h"
#include "registry/tests/raw_registry.h"
#include "tests/support/support.h"

// POSIX leaves this declaration to the program. It is handed to the spawned helpers so that they
// inherit XDG_CONFIG_HOME and with it the same store.
extern char** environ;

namespace veltrix {
namespace {

using test::RawGet;
using test::RawValue;

// googletest builds a new fixture for each test, scratch registry included. Folder() asks the
// environment on each call, so a test that changes XDG_CONFIG_HOME gets the new place from
// Folder() and File().
class StoreTest : public ::testing::Test {
 protected:
  // Where the store must be for the temporary XDG_CONFIG_HOME the scratch
  // registry sets.
  std::string Folder() const { return std::string(std::getenv("XDG_CONFIG_HOME")) + "/veltrix"; }
  std::string File() const { return Folder() + "/HKEY_CURRENT_USER.reg"; }
  void WriteStore(std::string_view text) const {
    test::MakeFolder(Folder());
    test::WriteBytes(File(), text);
  }

  test::ScratchRegistry scratch;
};

// Mixes what a hand-edited file may hold: a byte order mark, CRLF and bare LF, a comment, a
// default value under @, hex data continued over lines, and the same key named again in lower
// case, whose values must join those of the first section.
TEST_F(StoreTest, AHandWrittenExportFileReadsAsExpected) {
  WriteStore(
      "\xEF\xBB\xBF"
      "Windows Registry Editor Version 5.00\r\n"
      "\r\n"
      "; written by hand\r\n"
      "[HKEY_CURRENT_USER\\Software\\POV-Ray\\CurrentVersion\\Windows]\r\n"
      "\"Home\"=\"C:\\\\Program Files\\\\POV-Ray\\\\v3.7\\\\\"\r\n"
      "\"Quoted \\\"name\\\"\"=\"say \\\"hi\\\"\"\r\n"
      "@=\"the default\"\r\n"
      "\"Count\"=dword:0000002a\r\n"
      "\"Minus\"=dword:FFFFFFFF\r\n"
      "\n"
      "[hkey_current_user\\software\\pov-ray\\currentversion\\windows]\n"
      "\"Unicode\"=\"Ω ✓\"\n"
      "\"NoNul\"=hex(1):61,00,62,00\n"
      "\"Expand\"=hex(2):25,00,50,00,41,00,54,00,48,00,25,00,00,00\n"
      "\"Binary\"=hex:01,02,\\\n"
      "  03,04,\\\r\n"
      "\t05\r\n"
      "\"Empty\"=hex:\r\n"
      "\"Multi\"=hex(7):61,00,00,00,00,00\r\n"
      "\"Qword\"=hex(b):2a,00,00,00,00,00,00,00\r\n");
  const std::string key = "Software\\POV-Ray\\CurrentVersion\\Windows";
  // What the text interface must give. dword 0000002a is 42, and FFFFFFFF is -1 since numbers are
  // signed. NoNul holds 61 00 62 00 and gives "ab" without a terminator. Expand and Binary are of
  // kinds FetchValue does not take, so they read as empty.
  const std::pair<const char*, const char*> texts[] = {
      {"Home", "C:\\Program Files\\POV-Ray\\v3.7\\"},
      {"Quoted \"name\"", "say \"hi\""},
      {"", "the default"},
      {"Count", "42"},
      {"Minus", "-1"},
      {"Unicode", "Ω ✓"},
      {"NoNul", "ab"},
      {"Expand", ""},
      {"Binary", ""},
  };
  for (const auto& [name, text] : texts) EXPECT_EQ(ReadUserValue(key, name), text) << name;
  EXPECT_EQ(RawGet(key, "Expand"), (RawValue{2, test::Utf16z(u"%PATH%")}));
  EXPECT_EQ(RawGet(key, "Binary"), (RawValue{3, std::string("\x01\x02\x03\x04\x05")}));
  EXPECT_EQ(RawGet(key, "Empty"), (RawValue{3, ""}));
  // The length is given because the bytes hold NULs, at which a plain literal would end.
  EXPECT_EQ(RawGet(key, "Multi"), (RawValue{7, std::string("a\0\0\0\0\0", 6)}));
  EXPECT_EQ(RawGet(key, "Qword"), (RawValue{11, std::string("\x2A\0\0\0\0\0\0\0", 8)}));
  // No section names this key by itself; it must exist as the parent of one that does.
  EXPECT_TRUE(test::RawKeyExists("Software\\POV-Ray"));
}

TEST_F(StoreTest, AWriteKeepsEveryOtherValueAndTheFileStaysReadable) {
  WriteStore(
      "Windows Registry Editor Version 5.00\n"
      "[HKEY_CURRENT_USER\\Software\\POV-Ray\\CurrentVersion\\Windows]\n"
      "\"Home\"=\"C:\\\\POV-Ray\\\\\"\n"
      "\"Blob\"=hex(0):ff\n");
  // Saving under an unrelated key must carry over Home and also Blob, whose kind 0 ReadUserValue
  // cannot show and RawGet checks.
  SaveUserString("Software\\Quorvane\\VELTRIX", "PATH", "C:\\Veltrix\\veltrix.exe");
  EXPECT_EQ(ReadUserValue("Software\\POV-Ray\\CurrentVersion\\Windows", "Home"), "C:\\POV-Ray\\");
  EXPECT_EQ(RawGet("Software\\POV-Ray\\CurrentVersion\\Windows", "Blob"), (RawValue{0, "\xFF"}));
  EXPECT_EQ(ReadUserValue("Software\\Quorvane\\VELTRIX", "PATH"), "C:\\Veltrix\\veltrix.exe");
  const std::string text = *test::ReadBytes(File());
  EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\Quorvane\\VELTRIX]\r\n"
                      "\"PATH\"=\"C:\\\\Veltrix\\\\veltrix.exe\"\r\n"),
            std::string::npos);
  EXPECT_FALSE(test::Exists(File() + ".new"));
}

TEST_F(StoreTest, ACorruptStoreIsNeverOverwritten) {
  // A hex value whose continuation has no next line, a header of the older format, and bytes that
  // are no text at all. The last is given its length, 9, because it starts with a NUL.
  const std::string corrupt[] = {
      "Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\Software]\r\n\"a\"=hex:00,\\\r\n",
      "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software]\r\n\"a\"=\"b\"\r\n",
      std::string("\x00\x01garbage", 9),
  };
  for (const std::string& text : corrupt) {
    WriteStore(text);
    SaveUserString("Software\\Quorvane\\VELTRIX", "PATH", "C:\\veltrix.exe");
    EnsureUserKey("Software\\Other", HKEY_CURRENT_USER);
    EXPECT_EQ(ReadUserValue("Software\\Quorvane\\VELTRIX", "PATH"), "");
    EXPECT_EQ(test::ReadBytes(File()), text);
    EXPECT_FALSE(test::Exists(File() + ".new"));
  }
}

TEST_F(StoreTest, ReadsCreateNothingAndTheFirstWriteMakesAPrivateFolderAndFile) {
  const std::string config = std::string(std::getenv("XDG_CONFIG_HOME")) + "/not yet";
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  EXPECT_EQ(ReadUserValue("Software\\Quorvane\\VELTRIX", "PATH"), "");
  EXPECT_FALSE(test::Exists(config));

  SaveUserString("Software\\Quorvane\\VELTRIX", "PATH", "x");
  struct stat folder {}, file {};
  ASSERT_EQ(::stat(Folder().c_str(), &folder), 0);
  ASSERT_EQ(::stat(File().c_str(), &file), 0);
  EXPECT_EQ(folder.st_mode & 07777, 0700u);
  EXPECT_EQ(file.st_mode & 07777, 0600u);
  EXPECT_EQ(ReadUserValue("Software\\Quorvane\\VELTRIX", "PATH"), "x");
}

TEST_F(StoreTest, TheStoreIsBelowHomeWhenXdgConfigHomeIsUnsetOrRelative) {
  test::TempFolder home;
  const char* previousHome = std::getenv("HOME");
  // Copied, because the setenv below may invalidate the pointer getenv gave.
  const std::string savedHome = previousHome ? previousHome : "";
  ::setenv("HOME", home.path().c_str(), 1);
  ::unsetenv("XDG_CONFIG_HOME");
  SaveUserString("Software\\A", "v", "unset");
  ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
  SaveUserString("Software\\A", "w", "relative");
  const auto text = test::ReadBytes(home.path() + "/.config/veltrix/HKEY_CURRENT_USER.reg");
  ::setenv("HOME", savedHome.c_str(), 1);
  // Asserted only once HOME is back, since a failed ASSERT leaves the test at once.
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("\"v\"=\"unset\""), std::string::npos);
  EXPECT_NE(text->find("\"w\"=\"relative\""), std::string::npos);
  // A relative XDG_CONFIG_HOME must be ignored, not resolved against the working folder.
  EXPECT_FALSE(test::Exists("relative"));
}

TEST_F(StoreTest, TwentyProcessesSavingAtOnceLoseNoValue) {
  test::TempFolder work;
  const std::string start = work / "start";
  std::vector<pid_t> children;
  for (int i = 0; i < 20; ++i) {
    const std::string name = "Value" + std::to_string(i);
    const std::string text = "text " + std::to_string(i);
    std::vector<std::string> args = {VELTRIX_SAVE_HELPER, "Software\\Quorvane\\VELTRIX", name, text, start};
    // posix_spawn wants a null-terminated array of writable pointers; these point into args, which
    // outlives the call.
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, VELTRIX_SAVE_HELPER, nullptr, nullptr, argv.data(), environ), 0);
    children.push_back(pid);
  }
  // Made only after all twenty children are spawned; each was given this path as its last
  // argument.
  test::WriteBytes(start, "");
  // Each child must have exited with status 0 before the values are looked for, so a missing value
  // means a lost write, not a late one.
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(ReadUserValue("Software\\Quorvane\\VELTRIX", "Value" + std::to_string(i)), "text " + std::to_string(i));
  }
}

}  // namespace
}  // namespace veltrix

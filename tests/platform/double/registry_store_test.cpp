// The double's per-user store file: its format as people and the
// system's export tool write it, its safety, its place, and writers at once.

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "platform/registry.h"
#include "platform/utf16.h"
#include "registry/registry.h"
#include "tests/registry/raw_registry.h"
#include "tests/support/support.h"

// Handed to the save helpers when they are started, so that they see the same XDG_CONFIG_HOME and
// work on the same store as the test.
extern char** environ;

namespace veltrix {
namespace {

using test::RawGet;
using test::RawValue;

// Each test gets a fresh fixture and with it a fresh scratch registry. File() and Folder() ask for
// XDG_CONFIG_HOME on every call, so they follow a test that changes it halfway.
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

const std::string kStoreName = "HKEY_CURRENT_USER.reg";
const std::string kHeader = "Windows Registry Editor Version 5.00\r\n\r\n";
const std::string kRendererKey = "Software\\POV-Ray\\CurrentVersion\\Windows";
const std::string kSettingsKey = "Software\\Quorvane\\VELTRIX";

// A store holding Home, written as the file's own text.
std::string WithHome(std::string_view home) {
  // The text goes in as it is, without escaping, so a backslash or a quote in it must come already
  // escaped.
  return kHeader + "[HKEY_CURRENT_USER\\Software\\POV-Ray\\CurrentVersion\\Windows]\r\n\"Home\"=\"" +
         std::string(home) + "\"\r\n";
}

// The store's file as text: what the double writes, UTF-16LE behind its
// byte order mark, in UTF-8.
std::optional<std::string> StoreText(const std::string& file) {
  const auto bytes = test::ReadBytes(file);
  // A missing file and one without the mark both give nothing. A store that a test wrote by hand
  // in UTF-8 therefore has no text here until a save has rewritten it.
  if (!bytes || !bytes->starts_with("\xFF\xFE")) return std::nullopt;
  return platform::Utf8FromUtf16le(std::string_view(*bytes).substr(2));
}

unsigned Mode(const std::string& path) {
  struct stat st {};
  // A path that cannot be looked up gives 0, which never equals the modes the tests expect, so a
  // missing file fails the check too.
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Another process saving one value once `start` exists.
pid_t StartSaving(const std::string& key, const std::string& name, const std::string& text,
                  const std::string& start) {
  std::vector<std::string> args = {VELTRIX_SAVE_HELPER, key, name, text, start};
  std::vector<char*> argv;
  // The pointers lead into the strings of args, so that vector must be complete before this loop
  // and stay unchanged until the helper is started. The list ends with a null pointer, as
  // posix_spawn requires.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, VELTRIX_SAVE_HELPER, nullptr, nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error("cannot start the save helper");
  }
  return pid;
}

void ExpectSaved(pid_t pid) {
  // Waiting also reaps the child. Exit status 0 means more than a normal end: the helper read its
  // value back and found it equal.
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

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
  // Text as the program's own reader gives it: dword 2a is 42, and FFFFFFFF is taken as signed and
  // gives -1. Text without its closing NUL is still read whole. The kinds 2 and 3 give an empty
  // text here, so their bytes are checked through RawGet below.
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
  EXPECT_EQ(RawGet(key, "Multi"), (RawValue{7, std::string("a\0\0\0\0\0", 6)}));
  EXPECT_EQ(RawGet(key, "Qword"), (RawValue{11, std::string("\x2A\0\0\0\0\0\0\0", 8)}));
  // No section names this key; it exists only as the parent of one that does.
  EXPECT_TRUE(test::RawKeyExists("Software\\POV-Ray"));
}

TEST_F(StoreTest, AWriteKeepsEveryOtherValueAndTheFileStaysReadable) {
  WriteStore(
      "Windows Registry Editor Version 5.00\n"
      "[HKEY_CURRENT_USER\\Software\\POV-Ray\\CurrentVersion\\Windows]\n"
      "\"Home\"=\"C:\\\\POV-Ray\\\\\"\n"
      "\"Blob\"=hex(0):ff\n");
  // The save rewrites the whole file, so values it has no use for must survive as well, even the
  // one of kind 0 with a single byte.
  SaveUserString("Software\\Quorvane\\VELTRIX", "PATH", "C:\\Veltrix\\veltrix.exe");
  EXPECT_EQ(ReadUserValue("Software\\POV-Ray\\CurrentVersion\\Windows", "Home"), "C:\\POV-Ray\\");
  EXPECT_EQ(RawGet("Software\\POV-Ray\\CurrentVersion\\Windows", "Blob"), (RawValue{0, "\xFF"}));
  EXPECT_EQ(ReadUserValue("Software\\Quorvane\\VELTRIX", "PATH"), "C:\\Veltrix\\veltrix.exe");
  const std::string text = StoreText(File()).value_or("");
  EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\Quorvane\\VELTRIX]\r\n"
                      "\"PATH\"=\"C:\\\\Veltrix\\\\veltrix.exe\"\r\n"),
            std::string::npos);
  // Nothing but the store and its lock may be left, so any other file used while writing must be
  // gone by now.
  EXPECT_EQ(test::Names(Folder()), (std::vector<std::string>{kStoreName, kStoreName + ".lock"}));
}

// What the system's registry editor exports or a hand editor writes, with
// lines nobody can read among them: each costs its own value only, also
// after the write that records PATH.
TEST_F(StoreTest, OneBadLineCostsOneValueOnly) {
  const std::string lines =
      "Windows Registry Editor Version 5.00\r\n"
      "\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Other]\r\n"
      "\"Machine\"=\"wide\"\r\n"
      "\r\n"
      "[HKEY_CURRENT_USER\\Software\\POV-Ray\\CurrentVersion\\Windows]\r\n"
      "\"Note\"=\"line1\\nline2\"\r\n"
      "\"Odd\"=\"a\\qb\"\r\n"
      "\"Broken\"=\"unterminated\r\n"
      "\"Lone\"=\"\xED\xA0\x80\"\r\n"
      "\"Home\"=\"/opt/POV-Ray\"\r\n"
      "\r\n";
  // The second pass overwrites what the first one's save left, so both encodings start from the
  // same lines. The values are read before and after the save, since the save writes out only what
  // was understood.
  for (const bool utf16 : {false, true}) {
    const std::string before = utf16 ? "\xFF\xFE" + test::Utf16(lines) : lines;
    WriteStore(before);
    EXPECT_EQ(ReadUserValue(kRendererKey, "Home"), "/opt/POV-Ray") << utf16;
    EXPECT_EQ(ReadUserValue(kRendererKey, "Note"), "line1\nline2") << utf16;
    EXPECT_EQ(ReadUserValue(kRendererKey, "Odd"), "aqb") << utf16;
    EXPECT_EQ(ReadUserValue(kRendererKey, "Broken"), "") << utf16;
    SaveUserString(kSettingsKey, "PATH", "/opt/Veltrix/veltrix");
    EXPECT_EQ(ReadUserValue(kSettingsKey, "PATH"), "/opt/Veltrix/veltrix") << utf16;
    EXPECT_EQ(ReadUserValue(kRendererKey, "Home"), "/opt/POV-Ray") << utf16;
    EXPECT_EQ(ReadUserValue(kRendererKey, "Note"), "line1\nline2") << utf16;
  }
}

TEST_F(StoreTest, AFileThatIsNoRegistryFileIsNeverOverwritten) {
  const std::string corrupt[] = {
      "REGEDIT\r\n\r\n[HKEY_CURRENT_USER\\Software]\r\n\"a\"=\"b\"\r\n",
      test::Utf16(u"Windows Registry Editor Version 5.00\r\n"),
      std::string("\x00\x01garbage", 9),
  };
  // Neither call reports the refusal by throwing, so it shows only in its effects: the value reads
  // as empty, the file keeps its bytes, and not even a lock file stands beside it.
  for (const std::string& text : corrupt) {
    WriteStore(text);
    SaveUserString("Software\\Quorvane\\VELTRIX", "PATH", "C:\\veltrix.exe");
    EnsureUserKey("Software\\Other", HKEY_CURRENT_USER);
    EXPECT_EQ(ReadUserValue("Software\\Quorvane\\VELTRIX", "PATH"), "");
    EXPECT_EQ(test::ReadBytes(File()), text);
    EXPECT_EQ(test::Names(Folder()), std::vector<std::string>{kStoreName});
  }
}

TEST_F(StoreTest, ReadsCreateNothingAndEveryWriteLeavesAPrivateFolderAndFileWhateverTheUmask) {
  const mode_t previous = ::umask(022);
  // The three masks would give different modes if the store relied on them: a folder made with
  // 0777 ends as 0755 under 022, 0700 under 077 and 0777 under 000. Only a mode set by the store
  // itself is 0700 in each pass.
  for (const mode_t umask : {022, 077, 000}) {
    test::TempFolder config;
    ::setenv("XDG_CONFIG_HOME", (config / "not yet").c_str(), 1);
    ::umask(umask);
    EXPECT_EQ(ReadUserValue(kSettingsKey, "PATH"), "");
    // The read must not make the folder either; it first appears with the save below.
    EXPECT_FALSE(test::Exists(config / "not yet"));

    SaveUserString(kSettingsKey, "PATH", "x");
    EXPECT_EQ(Mode(Folder()), 0700u) << "umask " << umask;
    EXPECT_EQ(Mode(File()), 0600u) << "umask " << umask;
    EXPECT_EQ(Mode(File() + ".lock"), 0600u) << "umask " << umask;
    // A store someone opened up is private again after the next write.
    ::chmod(File().c_str(), 0666);
    SaveUserString(kSettingsKey, "PATH", "y");
    EXPECT_EQ(Mode(File()), 0600u) << "umask " << umask;
    EXPECT_EQ(ReadUserValue(kSettingsKey, "PATH"), "y");
    EXPECT_EQ(test::Names(Folder()), (std::vector<std::string>{kStoreName, kStoreName + ".lock"}));
  }
  ::umask(previous);
}

TEST_F(StoreTest, TheStoreIsBelowHomeWhenXdgConfigHomeIsUnsetOrRelative) {
  test::TempFolder home;
  const char* previousHome = std::getenv("HOME");
  // Copied before HOME is set, because setenv may make the pointer from getenv invalid.
  const std::string savedHome = previousHome ? previousHome : "";
  ::setenv("HOME", home.path().c_str(), 1);
  ::unsetenv("XDG_CONFIG_HOME");
  // Each of the three saves meets another unusable XDG_CONFIG_HOME: unset, relative, and with a
  // backslash in it. They must all land in the one file below HOME, so each save also has to keep
  // the values of those before it.
  SaveUserString("Software\\A", "v", "unset");
  ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
  SaveUserString("Software\\A", "w", "relative");
  // The file helpers would take "\\" for "/": such a folder is passed over too.
  ::setenv("XDG_CONFIG_HOME", (home / "a\\b").c_str(), 1);
  SaveUserString("Software\\A", "x", "backslash");
  const auto text = StoreText(home.path() + "/.config/veltrix/HKEY_CURRENT_USER.reg");
  ::setenv("HOME", savedHome.c_str(), 1);
  // Checked only after HOME is restored, since a failed ASSERT leaves the test at once and would
  // pass the temporary HOME on to later tests.
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("\"v\"=\"unset\""), std::string::npos);
  EXPECT_NE(text->find("\"w\"=\"relative\""), std::string::npos);
  EXPECT_NE(text->find("\"x\"=\"backslash\""), std::string::npos);
  EXPECT_FALSE(test::Exists("relative"));
  // The two readings of the backslash, as a separator and as part of the name, must both have left
  // no folder.
  EXPECT_FALSE(test::Exists(home / "a"));
  EXPECT_FALSE(test::Exists(home / "a\\b"));
}

TEST_F(StoreTest, ALockHeldElsewhereFailsTheWriteInAFewSecondsAndChangesNothing) {
  WriteStore(WithHome("/opt/POV-Ray"));
  const int held = ::open((File() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  // An flock belongs to the open file and not to the process, so this one also shuts out a save in
  // the same process that opens the lock file anew.
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  SaveUserString(kSettingsKey, "PATH", "/opt/Veltrix/veltrix");
  // Reading works while the lock is held elsewhere; the value is empty because the save gave up,
  // and the next line shows the file's bytes unchanged.
  EXPECT_EQ(ReadUserValue(kSettingsKey, "PATH"), "");
  EXPECT_EQ(test::ReadBytes(File()), WithHome("/opt/POV-Ray"));
  EXPECT_EQ(test::Names(Folder()), (std::vector<std::string>{kStoreName, kStoreName + ".lock"}));

  ::close(held);
  SaveUserString(kSettingsKey, "PATH", "/opt/Veltrix/veltrix");
  EXPECT_EQ(ReadUserValue(kSettingsKey, "PATH"), "/opt/Veltrix/veltrix");
}

// Writers that each hold the lock for a moment, one after another, for
// longer than a writer waits for one that holds it: the writer behind them
// still has its turn, since the store keeps changing while it waits.
TEST_F(StoreTest, AWriterBehindAQueueOfOthersWaitsForItsTurn) {
  WriteStore(WithHome("/opt/POV-Ray"));
  // O_CLOEXEC matters here: a helper that inherited this descriptor would keep the lock alive
  // after the test closes its own, and would then wait for itself.
  const int held = ::open((File() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  test::TempFolder work;
  // The start file is there before the helper runs, so the helper goes straight to its save and
  // meets the held lock.
  test::WriteBytes(work / "start", "");
  const pid_t saver = StartSaving(kSettingsKey, "PATH", "/opt/Veltrix/veltrix", work / "start");
  // Those ahead of it, as one: a new version of the store each half second,
  // for longer than the wait for one that holds the lock.
  for (int turn = 1; turn <= 9; ++turn) {
    ::usleep(500'000);
    // Written beside the store and then renamed over it, so that a reader finds either the old
    // version whole or the new one whole. Nine turns of half a second keep the lock for about 4.5
    // seconds.
    test::WriteBytes(File() + ".next", WithHome("/opt/POV-Ray " + std::to_string(turn)));
    ASSERT_EQ(::rename((File() + ".next").c_str(), File().c_str()), 0);
  }
  ::close(held);
  ExpectSaved(saver);
  // The last version's Home must survive: a helper that wrote back what it had read before its
  // turn would bring back an older one.
  EXPECT_EQ(ReadUserValue(kRendererKey, "Home"), "/opt/POV-Ray 9");
}

TEST_F(StoreTest, TwentyProcessesSavingAtOnceLoseNoValue) {
  test::TempFolder work;
  const std::string start = work / "start";
  std::vector<pid_t> children;
  for (int i = 0; i < 20; ++i) {
    children.push_back(StartSaving(kSettingsKey, "Value" + std::to_string(i), "text " + std::to_string(i), start));
  }
  // Created only after all twenty are started, so that their saves overlap. Each save reads the
  // file, adds a value and writes the file again; without the lock around all of that, two helpers
  // could start from the same version and one value would be lost.
  test::WriteBytes(start, "");
  for (pid_t pid : children) ExpectSaved(pid);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(ReadUserValue(kSettingsKey, "Value" + std::to_string(i)), "text " + std::to_string(i));
  }
}

}  // namespace
}  // namespace veltrix

// The package's steps on a real folder and a registry key of the test's own,
// as the custom actions run them.

#include "installer/steps.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/error.h"
#include "platform/windows/text.h"
#include "tests/support/support.h"

namespace veltrix::installer {
namespace {

using platform::Wide;
using test::Exists;
using test::ReadBytes;
using test::WriteBytes;

// Gives each test a folder with a "lib" folder inside and a registry key under the current user.
// The steps receive both as arguments, so they work on these instead of a real installation.
class SetupSteps : public ::testing::Test {
 protected:
  void SetUp() override {
    test::MakeFolder(folder_ / "lib");
    // The process id keeps test processes that run at the same time from sharing a key.
    key_ = "Software\\Quorvane\\VeltrixSetupStepTest" + std::to_string(GetCurrentProcessId());
    HKEY key = nullptr;
    // A fatal failure in SetUp keeps the test body from running, so no test works without its key.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, Wide(key_).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    // The key stays after its handle is closed; the helpers below open it again by name.
    RegCloseKey(key);
  }
  // The result is ignored because some tests delete the key themselves.
  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, Wide(key_).c_str()); }

  void SetValue(const char* name, const std::string& value) {
    // The size is in bytes and counts the terminating null: a value of two characters takes (2 +
    // 1) * 2 = 6 bytes. A failed ASSERT here leaves this helper only, and the calling test goes
    // on.
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, Wide(key_).c_str(), Wide(name).c_str(), REG_SZ,
                              Wide(value).c_str(), static_cast<DWORD>((Wide(value).size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }
  bool HasValue(const char* name) {
    // Without buffers the call only asks whether the value can be found, whatever its type.
    // Another error, such as a missing key, also reads as no value.
    return RegGetValueW(HKEY_CURRENT_USER, Wide(key_).c_str(), Wide(name).c_str(), RRF_RT_ANY, nullptr, nullptr,
                        nullptr) == ERROR_SUCCESS;
  }
  std::string Configuration() const { return folder_ / "lib\\veltrix.cfg"; }
  // Where KeepConfiguration puts the copy and where RestoreConfiguration looks for it, so the two
  // steps need no other link between them.
  std::string Kept() const { return Configuration() + ".kept"; }

  test::TempFolder folder_;
  std::string key_;
};

// An open handle of another program, shared as it says.
class Held {
 public:
  // Opens an existing file for reading and writing, so it fails on a missing or read-only one.
  // Tests check open() first, as otherwise they would run without the file being held.
  Held(const std::string& path, DWORD share)
      : handle_(CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING, 0,
                            nullptr)) {}
  ~Held() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  // A copy would close the same handle a second time.
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  bool open() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

TEST_F(SetupSteps, KeepsAChangedConfigurationOrOneWithoutARecord) {
  const std::string installed = "renderer=\r\n";
  const std::string changed = "renderer=\r\nmine=kept\r\n";
  WriteBytes(Configuration(), installed);
  const std::string digest = FileSha256(Configuration());
  // The expected digest was computed by another tool, so FileSha256 is checked against something
  // other than itself before the rest relies on it.
  ASSERT_EQ(digest, "4ad76a7fcda17379ed188c03bb8904cf52fa1ade9f1bbdff4bf4add3181f3719") << "sha256sum's";

  // The record now matches the file on disk. It stays in place through the next step, where the
  // changed content no longer matches it.
  SetValue(kRecordedConfiguration, digest);
  EXPECT_FALSE(KeepConfiguration(folder_.path(), key_)) << "unchanged: the new version's replaces it";
  EXPECT_FALSE(Exists(Kept()));

  WriteBytes(Configuration(), changed);
  EXPECT_TRUE(KeepConfiguration(folder_.path(), key_));
  EXPECT_EQ(ReadBytes(Kept()), changed);

  // Laid out by hand, or by a package that recorded none.
  ASSERT_EQ(RegDeleteKeyValueW(HKEY_CURRENT_USER, Wide(key_).c_str(), Wide(kRecordedConfiguration).c_str()),
            ERROR_SUCCESS);
  // The earlier copy is deleted so that the checks after it can be met only by a new one.
  DeleteFileW(Wide(Kept()).c_str());
  WriteBytes(Configuration(), installed);
  EXPECT_TRUE(KeepConfiguration(folder_.path(), key_)) << "no record: it is the user's";
  EXPECT_EQ(ReadBytes(Kept()), installed);

  // A missing key has to count like a missing value: nothing is known, so the file is kept.
  RegDeleteTreeW(HKEY_CURRENT_USER, Wide(key_).c_str());
  DeleteFileW(Wide(Kept()).c_str());
  EXPECT_TRUE(KeepConfiguration(folder_.path(), key_)) << "no key at all";

  DeleteFileW(Wide(Kept()).c_str());
  DeleteFileW(Wide(Configuration()).c_str());
  // With neither a key nor a file, the missing file decides and no copy appears.
  EXPECT_FALSE(KeepConfiguration(folder_.path(), key_)) << "nothing to keep";
  EXPECT_FALSE(Exists(Kept()));
}

TEST_F(SetupSteps, RestorePutsTheKeptConfigurationBackInPlace) {
  WriteBytes(Configuration(), "the package's\r\n");
  // Without a kept copy the step reports false and leaves the package's file as it is.
  EXPECT_FALSE(RestoreConfiguration(folder_.path()));
  EXPECT_EQ(ReadBytes(Configuration()), "the package's\r\n");

  WriteBytes(Kept(), "the user's\r\n");
  // The kept copy is moved rather than copied: it takes the place of the existing file and its own
  // name is gone afterwards.
  EXPECT_TRUE(RestoreConfiguration(folder_.path()));
  EXPECT_EQ(ReadBytes(Configuration()), "the user's\r\n");
  EXPECT_FALSE(Exists(Kept()));

  // Also when the new version brought none.
  DeleteFileW(Wide(Configuration()).c_str());
  WriteBytes(Kept(), "the user's\r\n");
  EXPECT_TRUE(RestoreConfiguration(folder_.path()));
  EXPECT_EQ(ReadBytes(Configuration()), "the user's\r\n");
}

TEST_F(SetupSteps, TheConfigurationIsHeldWhileAnotherProgramKeepsItFromBeingReplaced) {
  EXPECT_FALSE(ConfigurationHeld(folder_.path())) << "no configuration";
  WriteBytes(Configuration(), "renderer=\r\n");
  EXPECT_FALSE(ConfigurationHeld(folder_.path()));
  {
    // As the editor's Java runtime opens it.
    Held editor(Configuration(), FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_TRUE(editor.open());
    // The editor's handle does not share deletion, so Windows refuses to replace the file while it
    // is open. The handle closes at the end of the block, before the next one opens.
    EXPECT_TRUE(ConfigurationHeld(folder_.path()));
  }
  {
    Held sharing(Configuration(), FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    ASSERT_TRUE(sharing.open());
    EXPECT_FALSE(ConfigurationHeld(folder_.path())) << "a program that lets it go holds nothing back";
  }
  // A read-only file also refuses to be opened for writing, which a simple probe could mistake for
  // another program's hold.
  test::SetReadOnly(Configuration(), true);
  EXPECT_FALSE(ConfigurationHeld(folder_.path())) << "read-only is no program holding it";
  test::SetReadOnly(Configuration(), false);
  EXPECT_FALSE(ConfigurationHeld(folder_.path())) << "once it is closed";
}

TEST_F(SetupSteps, RemovalTakesTheLaunchersFilesReadOnlyOrNotAndLeavesTheRest) {
  // Lies directly in the folder, unlike the leftovers, which lie in "lib" beside the
  // configuration.
  const std::string handOff = folder_ / "a.tmp";
  const std::string leftover = folder_ / "lib\\veltrix.cfg.4d2-0.tmp";
  const std::string readOnlyLeftover = folder_ / "lib\\veltrix.cfg.1a-3.tmp";
  WriteBytes(handOff, "C:\\doc.pov\r\n");
  WriteBytes(leftover, "renderer=\r\n");
  WriteBytes(readOnlyLeftover, "renderer=\r\n");
  // Windows refuses to delete a read-only file by an ordinary call, so the step has to deal with
  // the attribute as well.
  test::SetReadOnly(handOff, true);
  test::SetReadOnly(readOnlyLeftover, true);
  // These stand close to what is removed: the configuration, its kept copy, a ".tmp" without the
  // digits and dash, and an unrelated ".tmp".
  const std::string users[] = {Configuration(), Kept(), folder_ / "lib\\veltrix.cfg.backup.tmp",
                               folder_ / "lib\\notes.tmp"};
  for (const std::string& name : users) WriteBytes(name, "the user's\r\n");

  RemoveLauncherFiles(folder_.path(), key_);
  EXPECT_FALSE(Exists(handOff));
  EXPECT_FALSE(Exists(leftover));
  EXPECT_FALSE(Exists(readOnlyLeftover));
  for (const std::string& name : users) EXPECT_TRUE(Exists(name)) << name;
}

TEST_F(SetupSteps, ALeftoverStillOpenStaysAndIsReportedAfterTheRest) {
  const std::string held = folder_ / "lib\\veltrix.cfg.4d2-0.tmp";
  const std::string other = folder_ / "lib\\veltrix.cfg.4d2-1.tmp";
  WriteBytes(held, "x");
  WriteBytes(other, "x");
  test::SetReadOnly(held, true);
  SetValue("PATH", folder_ / "veltrix.exe");
  // Asks for reading only, as the file is read-only by now. Sharing leaves out deletion, which
  // makes the removal fail.
  HANDLE h = CreateFileW(Wide(held).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The error is thrown after the other work is done: the second leftover and the registry value
  // are gone below, even though the first could not be deleted.
  EXPECT_THROW(RemoveLauncherFiles(folder_.path(), key_), platform::SystemError);
  CloseHandle(h);
  EXPECT_TRUE(Exists(held));
  // An attribute cleared for the attempt must be back once the deletion has failed.
  EXPECT_TRUE(test::IsReadOnly(held)) << "left as it was";
  EXPECT_FALSE(Exists(other));
  EXPECT_FALSE(HasValue("PATH")) << "the record goes all the same";
  // Cleared again, since a read-only file would resist an ordinary delete of the folder's content.
  test::SetReadOnly(held, false);
}

TEST_F(SetupSteps, ThePathRecordGoesWhenItNamesThisInstallationByAnySpellingAlsoWhenTheExeIsGone) {
  const std::string exe = folder_ / "veltrix.exe";
  WriteBytes(exe, "MZ");
  wchar_t shortName[MAX_PATH];
  // Needs the file to exist, which is why it is written first. The returned length leaves out the
  // terminating null and is 0 on failure.
  const DWORD n = GetShortPathNameW(Wide(exe).c_str(), shortName, MAX_PATH);
  ASSERT_GT(n, 0u);
  std::string upper = exe;
  // Changes ASCII letters only, so other bytes of a UTF-8 path stay whole.
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);

  // A real second copy, so its folder can be opened and compared instead of being judged by
  // spelling.
  test::TempFolder elsewhere;
  const std::string other = elsewhere / "veltrix.exe";
  WriteBytes(other, "MZ");
  struct Case {
    const char* what;
    std::string recorded;
    bool goes;
    bool exeThere;
  } cases[] = {
      {"its own path", exe, true, true},
      {"in upper case", upper, true, true},
      {"by its 8.3 name", platform::Utf8(std::wstring_view(shortName, n)), true, true},
      {"another copy", other, false, true},
      {"another copy, ours gone", other, false, false},
      {"its own path, the exe gone", exe, true, false},
      {"in upper case, the exe gone", upper, true, false},
      {"a file of its folder that is no launcher", folder_ / "lib\\veltrix.cfg", false, true},
  };
  // Lets the last case record a file that exists in the folder and still is not the launcher.
  // Removal leaves the configuration in place, so writing it once is enough.
  WriteBytes(Configuration(), "renderer=\r\n");
  for (const Case& c : cases) {
    // The cases share one folder, so the program is put back or deleted for each of them.
    if (c.exeThere) {
      WriteBytes(exe, "MZ");
    } else {
      DeleteFileW(Wide(exe).c_str());
    }
    // Overwrites whatever an earlier case has left, as records that name another file stay.
    SetValue("PATH", c.recorded);
    RemoveLauncherFiles(folder_.path(), key_);
    EXPECT_EQ(!HasValue("PATH"), c.goes) << c.what << ": " << c.recorded;
  }
  // No record and no key leave nothing to do.
  RegDeleteTreeW(HKEY_CURRENT_USER, Wide(key_).c_str());
  EXPECT_NO_THROW(RemoveLauncherFiles(folder_.path(), key_));
}

}  // namespace
}  // namespace veltrix::installer

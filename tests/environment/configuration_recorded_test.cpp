// The configuration's rewrite on the real Windows layer under Wine, with an
// editor saving at each moment of it: the recorded build of platform/windows
// says when each moment comes, and the save is made with the system's own
// calls. Kinds of save: in place with the same size, by a move over the file,
// and one that changes only the last-write time.

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "environment/configuration.h"
#include "platform/windows/text.h"
#include "tests/platform/windows/recorder.h"
#include "tests/support/support.h"

namespace veltrix {
namespace {

namespace recorder = test::recorder;

const std::string R = "C:\\Program Files\\POV-Ray\\bin\\pvengine.exe";
const std::string kStale = "a=1\r\nD:\\old\\bin\\pvengine.exe\r\nrecent=C:\\scenes\\one.pov\r\nb=2\r\n";
const std::string kSaved = "a=1\r\nD:\\old\\bin\\pvengine.exe\r\nrecent=C:\\scenes\\two.pov\r\nb=2\r\n";
std::string Synced(const std::string& text) { return "a=1\r\n" + R + text.substr(text.find("\r\nrecent")) + "\r\n"; }

enum class Save { InPlace, ByMove, TimeOnly };

class RecordedRewrite : public ::testing::Test {
 protected:
  void SetUp() override {
    test::MakeFolder(folder / "lib");
    config = ConfigurationPath(folder.path());
    test::WriteBytes(config, kStale);
  }
  void EditorSaves(Save how) {
    const std::wstring wide = platform::Wide(config);
    if (how == Save::ByMove) {
      const std::string saving = folder / "lib\\veltrix.cfg.saving";
      test::WriteBytes(saving, kSaved);
      ASSERT_TRUE(MoveFileExW(platform::Wide(saving).c_str(), wide.c_str(), MOVEFILE_REPLACE_EXISTING));
      return;
    }
    HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_WRITE | FILE_WRITE_ATTRIBUTES, 7, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FILETIME written;
    GetFileTime(h, nullptr, nullptr, &written);
    if (how == Save::InPlace) {
      DWORD put = 0;
      WriteFile(h, kSaved.data(), static_cast<DWORD>(kSaved.size()), &put, nullptr);
    }
    written.dwLowDateTime += 20'000'000;  // two seconds on
    SetFileTime(h, nullptr, nullptr, &written);
    CloseHandle(h);
  }
  // How often the start opened the configuration to decide on it.
  int Decisions() {
    int n = 0;
    for (const auto& c : recorder::CallsOf("CreateFileW")) {
      n += c.name == platform::Wide(config) && c.args[0] == GENERIC_READ;
    }
    return n;
  }

  recorder::Scope scope;
  test::TempFolder folder;
  std::string config;
};

TEST_F(RecordedRewrite, AnEditorsSaveAtEachMomentIsDecidedOnAgainNeverLost) {
  struct Moment {
    const char* name;
    bool inPlace;  // the folder refuses the new file beside
    std::function<bool(const recorder::Call&)> is;
  };
  const auto wide = [this] { return platform::Wide(config); };
  const Moment moments[] = {
      {"before the replace", false,
       [](const recorder::Call& c) { return c.function == "FlushFileBuffers"; }},
      {"before the open for the rewrite in place", true,
       [&](const recorder::Call& c) {
         return c.function == "CreateFileW" && c.name == wide() && c.args[0] == GENERIC_WRITE;
       }},
      {"as the rewrite in place takes its exclusive lock", true,
       [](const recorder::Call& c) { return c.function == "LockFileEx" && (c.args[0] & LOCKFILE_EXCLUSIVE_LOCK); }},
  };
  for (const Moment& m : moments) {
    for (const Save how : {Save::InPlace, Save::ByMove, Save::TimeOnly}) {
      // A move over the file the start holds for its rewrite is refused on Windows.
      if (how == Save::ByMove && m.inPlace && std::string(m.name).find("lock") != std::string::npos) continue;
      SCOPED_TRACE(std::string(m.name) + (how == Save::InPlace ? ", in place" : how == Save::ByMove ? ", by a move"
                                                                                                       : ", its time only"));
      recorder::Reset();
      test::WriteBytes(config, kStale);
      if (m.inPlace) {
        recorder::Scripted().failures.push_back({"CreateFileW", ERROR_ACCESS_DENIED, L"veltrix.cfg.", 0, 1000});
      }
      bool saved = false;
      recorder::Scripted().before = [&](const recorder::Call& c) {
        if (saved || !m.is(c)) return;
        saved = true;
        EditorSaves(how);
      };
      SyncConfiguration(ConfigurationAt(config), R);
      EXPECT_TRUE(saved);
      EXPECT_EQ(test::ReadBytes(config), Synced(how == Save::TimeOnly ? kStale : kSaved));
      EXPECT_EQ(Decisions(), 2);
      EXPECT_EQ(test::Names(folder / "lib"), std::vector<std::string>{"veltrix.cfg"});
    }
  }
}

}  // namespace
}  // namespace veltrix

// The configuration's rewrite on the real Windows layer under Wine, with an
// editor saving at each moment of it: the recorded build of platform/windows
// says when each moment comes, and the save is made with the system's own
// calls. Kinds of save: in place with the same size, by a move over the file,
// and one that changes only the last-write time.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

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
  static void RemoveFileW(const std::string& a, const std::string& b) {
    DeleteFileW(platform::Wide(a).c_str());
    DeleteFileW(platform::Wide(b).c_str());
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

// Another program holds the file at a moment of the rewrite, as a separate
// process: one that shares nothing just before the replace, or another start
// under its exclusive lock as this one takes its own. Each lets go shortly;
// the start waits for it and then puts its text in place.
TEST_F(RecordedRewrite, AnotherProgramHoldingTheFileAtAMomentIsWaitedFor) {
  struct Moment {
    const char* name;
    bool inPlace;
    const char* holds;  // holdopen's way: "" shares nothing, "locked" the launchers' exclusive lock
    std::function<bool(const recorder::Call&)> is;
  };
  const Moment moments[] = {
      {"sharing nothing, before the replace", false, "",
       [](const recorder::Call& c) { return c.function == "FlushFileBuffers"; }},
      {"under its lock, as the rewrite in place takes its own", true, "locked",
       [](const recorder::Call& c) { return c.function == "LockFileEx" && (c.args[0] & LOCKFILE_EXCLUSIVE_LOCK); }},
  };
  const auto windows = [](std::string path) {
    for (char& c : path) c = c == '/' ? '\\' : c;
    return "Z:" + path;
  };
  for (const Moment& m : moments) {
    SCOPED_TRACE(m.name);
    recorder::Reset();
    test::WriteBytes(config, kStale);
    if (m.inPlace) {
      recorder::Scripted().failures.push_back({"CreateFileW", ERROR_ACCESS_DENIED, L"veltrix.cfg.", 0, 1000});
    }
    const std::string ready = folder / "ready", release = folder / "release";
    PROCESS_INFORMATION holder{};
    std::thread letGo;
    recorder::Scripted().before = [&](const recorder::Call& c) {
      if (holder.hProcess || !m.is(c)) return;
      std::wstring line = L"holdopen \"" + platform::Wide(config) + L"\" \"" + platform::Wide(ready) + L"\" \"" +
                          platform::Wide(release) + L"\" " + platform::Wide(m.holds);
      STARTUPINFOW startup{};
      startup.cb = sizeof startup;
      ASSERT_TRUE(CreateProcessW(platform::Wide(windows(VELTRIX_HOLDOPEN)).c_str(), line.data(), nullptr, nullptr,
                                 FALSE, 0, nullptr, nullptr, &startup, &holder));
      ASSERT_TRUE(test::WaitFor([&] { return test::Exists(ready); }, std::chrono::seconds(20)));
      letGo = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        test::WriteBytes(release, "");
      });
    };
    SyncConfiguration(ConfigurationAt(config), R);
    if (letGo.joinable()) letGo.join();
    ASSERT_TRUE(holder.hProcess);
    WaitForSingleObject(holder.hProcess, 20'000);
    DWORD exitCode = 1;
    GetExitCodeProcess(holder.hProcess, &exitCode);
    EXPECT_EQ(exitCode, 0u);
    CloseHandle(holder.hProcess);
    CloseHandle(holder.hThread);
    EXPECT_EQ(test::ReadBytes(config), Synced(kStale));
    EXPECT_EQ(Decisions(), 1);
    // It was in the way: the start tried again.
    int renames = 0, exclusive = 0;
    for (const auto& c : recorder::CallsOf("SetFileInformationByHandle")) renames += c.args[0] == FileRenameInfo;
    for (const auto& c : recorder::CallsOf("LockFileEx")) exclusive += (c.args[0] & LOCKFILE_EXCLUSIVE_LOCK) != 0;
    EXPECT_GT(m.inPlace ? exclusive : renames, 1) << renames << " " << exclusive;
    RemoveFileW(ready, release);
    EXPECT_EQ(test::Names(folder / "lib"), std::vector<std::string>{"veltrix.cfg"});
  }
}

}  // namespace
}  // namespace veltrix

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
  // The code the editor's save is refused with, 0 when it goes through.
  DWORD EditorSaves(Save how) {
    const std::wstring wide = platform::Wide(config);
    if (how == Save::ByMove) {
      const std::string saving = folder / "lib\\veltrix.cfg.saving";
      test::WriteBytes(saving, kSaved);
      if (MoveFileExW(platform::Wide(saving).c_str(), wide.c_str(), MOVEFILE_REPLACE_EXISTING)) return 0;
      const DWORD error = GetLastError();
      DeleteFileW(platform::Wide(saving).c_str());
      return error;
    }
    HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_WRITE | FILE_WRITE_ATTRIBUTES, 7, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return GetLastError();
    FILETIME written;
    GetFileTime(h, nullptr, nullptr, &written);
    if (how == Save::InPlace) {
      DWORD put = 0;
      WriteFile(h, kSaved.data(), static_cast<DWORD>(kSaved.size()), &put, nullptr);
    }
    written.dwLowDateTime += 20'000'000;  // two seconds on
    SetFileTime(h, nullptr, nullptr, &written);
    CloseHandle(h);
    return 0;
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

// A save the start's handle at that moment does not share is refused whole,
// and the start's text goes in; one it lets through is decided on again (or
// is what the start decides on) and kept.
TEST_F(RecordedRewrite, AnEditorsSaveAtEachMomentIsDecidedOnAgainNeverLost) {
  struct Moment {
    const char* name;
    bool inPlace;  // the folder refuses the new file beside
    std::function<bool(const recorder::Call&)> is;
    bool refusesWrite, refusesMove;  // what the start's handle at that moment shares
    int decisions;                   // after a save that went through
  };
  const auto wide = [this] { return platform::Wide(config); };
  const auto shared = [](const recorder::Call& c) {
    return c.function == "LockFileEx" && !(c.args[0] & LOCKFILE_EXCLUSIVE_LOCK);
  };
  const auto exclusive = [](const recorder::Call& c) {
    return c.function == "LockFileEx" && (c.args[0] & LOCKFILE_EXCLUSIVE_LOCK);
  };
  const Moment moments[] = {
      // Held to read, sharing writing but no deletion; its version is taken after the lock.
      {"as the start takes its lock to decide", false, shared, false, true, 1},
      {"before the replace", false, [](const recorder::Call& c) { return c.function == "FlushFileBuffers"; }, false,
       false, 2},
      {"before the open for the rewrite in place", true,
       [&](const recorder::Call& c) {
         return c.function == "CreateFileW" && c.name == wide() && c.args[0] == GENERIC_WRITE;
       },
       false, false, 2},
      // Held to write, sharing reading only.
      {"as the rewrite in place takes its exclusive lock", true, exclusive, true, true, 1},
  };
  for (const Moment& m : moments) {
    for (const Save how : {Save::InPlace, Save::ByMove, Save::TimeOnly}) {
      SCOPED_TRACE(std::string(m.name) + (how == Save::InPlace ? ", in place" : how == Save::ByMove ? ", by a move"
                                                                                                       : ", its time only"));
      recorder::Reset();
      test::WriteBytes(config, kStale);
      if (m.inPlace) {
        recorder::Scripted().failures.push_back({"CreateFileW", ERROR_ACCESS_DENIED, L"veltrix.cfg.", 0, 1000});
      }
      bool saved = false;
      DWORD refused = 0;
      recorder::Scripted().before = [&](const recorder::Call& c) {
        if (saved || !m.is(c)) return;
        saved = true;
        refused = EditorSaves(how);
      };
      SyncConfiguration(ConfigurationAt(config), R);
      EXPECT_TRUE(saved);
      const bool refuses = how == Save::ByMove ? m.refusesMove : m.refusesWrite;
      if (refuses) {
        EXPECT_NE(refused, 0u);
      } else {
        EXPECT_EQ(refused, 0u);
      }
      const bool kept = !refuses && how != Save::TimeOnly;
      EXPECT_EQ(test::ReadBytes(config), Synced(kept ? kSaved : kStale));
      EXPECT_EQ(Decisions(), refuses ? 1 : m.decisions);
      EXPECT_EQ(test::Names(folder / "lib"), std::vector<std::string>{"veltrix.cfg"});
    }
  }
}

// Another program holds the file at a moment of the rewrite, as a separate
// process: one that shares nothing just before the replace, or another start
// under its exclusive lock, or the editor holding it to write, as this one
// opens it to rewrite it in place. One that lets go within the budget is
// waited for and the start's text goes in; one that holds it longer keeps it
// as it stands, and that is no failure.
TEST_F(RecordedRewrite, AnotherProgramHoldingTheFileAtAMomentIsWaitedFor) {
  struct Moment {
    const char* name;
    bool inPlace;
    const char* holds;  // holdopen's way: "" shares nothing, "locked" the launchers' exclusive lock, "editor"
    bool outlasts;      // held past the start's budget
    std::function<bool(const recorder::Call&)> is;
  };
  const auto wide = [this] { return platform::Wide(config); };
  const auto openForUpdate = [&](const recorder::Call& c) {
    return c.function == "CreateFileW" && c.name == wide() && c.args[0] == GENERIC_WRITE;
  };
  const Moment moments[] = {
      {"sharing nothing, before the replace", false, "", false,
       [](const recorder::Call& c) { return c.function == "FlushFileBuffers"; }},
      {"another start under its lock, before the open for the rewrite in place", true, "locked", false, openForUpdate},
      {"the editor, past the budget, before the open for the rewrite in place", true, "editor", true, openForUpdate},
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
      if (m.outlasts) return;
      letGo = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        test::WriteBytes(release, "");
      });
    };
    EXPECT_NO_THROW(SyncConfiguration(ConfigurationAt(config), R));
    if (letGo.joinable()) letGo.join();
    if (m.outlasts) test::WriteBytes(release, "");
    ASSERT_TRUE(holder.hProcess);
    WaitForSingleObject(holder.hProcess, 20'000);
    DWORD exitCode = 1;
    GetExitCodeProcess(holder.hProcess, &exitCode);
    EXPECT_EQ(exitCode, 0u);
    CloseHandle(holder.hProcess);
    CloseHandle(holder.hThread);
    EXPECT_EQ(test::ReadBytes(config), m.outlasts ? kStale : Synced(kStale));
    EXPECT_EQ(Decisions(), 1);
    // It was in the way: the start tried again.
    int renames = 0, updates = 0;
    for (const auto& c : recorder::CallsOf("SetFileInformationByHandle")) renames += c.args[0] == FileRenameInfo;
    for (const auto& c : recorder::CallsOf("CreateFileW")) updates += openForUpdate(c);
    EXPECT_GT(m.inPlace ? updates : renames, 1) << renames << " " << updates;
    RemoveFileW(ready, release);
    EXPECT_EQ(test::Names(folder / "lib"), std::vector<std::string>{"veltrix.cfg"});
  }
}

}  // namespace
}  // namespace veltrix

// The real launcher, run as a process on both targets.

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "tests/e2e/harness.h"

namespace veltrix::e2e {
namespace {

using namespace std::chrono_literals;

// FindTarget throws when a program of the target is missing, so such a case fails in SetUp instead
// of being skipped. target() dereferences found without a check and works only once SetUp has
// filled it.
class Start : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override { found = FindTarget(GetParam()); }
  const Target& target() const { return *found; }
  std::optional<Target> found;
};

TEST_P(Start, HandsOffTheDocumentAndStartsTheRuntimeInTheInstallFolder) {
  Install install(target());
  const fs::path doc = install.scratch() / "sample one.dat";
  WriteFile(doc, "scene");
  // The path goes in quotes because the file name holds a blank. The hand-off expected below has
  // the path without them, ended by CR LF.
  const Outcome outcome = install.Launch("\"" + install.LauncherPath(doc) + "\"");
  ASSERT_FALSE(outcome.timedOut);
  EXPECT_EQ(outcome.exitCode, 0) << outcome.errorOutput;
  EXPECT_EQ(ReadFile(install.HandOff()), install.LauncherPath(doc) + "\r\n");
  const auto record = install.RuntimeRecord();
  ASSERT_TRUE(record);
  ExpectStartedIn(install, install.LauncherPath(install.folder()), *record);
  if (target().windows) {
    // The runtime's program, quoted as one name.
    const std::string program = "\"" + install.LauncherPath(install.folder() / "lib/jre/bin/javaw.exe") + "\"";
    EXPECT_NE(record->find("cmdline=" + program + " -cp "), std::string::npos) << *record;
    // Shown as a window normally is: SW_SHOWNORMAL.
    EXPECT_NE(record->find("\nshow=1\n"), std::string::npos) << *record;
  }
}

TEST_P(Start, RemovesAStaleHandOffButKeepsAZeroLengthOne) {
  Install install(target());
  // With no document given, a hand-off with text in it has to go.
  WriteFile(install.HandOff(), "C:\\old.dat\r\n");
  EXPECT_EQ(install.Launch("").exitCode, 0);
  EXPECT_FALSE(fs::exists(install.HandOff()));

  // A file of no bytes has to survive, even when the launch names a document that does not exist.
  // Both halves use one install, so this write also puts back the file the first launch removed.
  WriteFile(install.HandOff(), "");
  EXPECT_EQ(install.Launch("\"" + install.LauncherPath(install.scratch() / "missing.dat") + "\"").exitCode, 0);
  EXPECT_EQ(ReadFile(install.HandOff()), "");
}

TEST_P(Start, ARelativeDocumentIsFoundFromTheStartingFolderAndHandedOffAsGiven) {
  Install install(target());
  WriteFile(install.scratch() / "doc.dat", "scene");
  const Outcome outcome = install.Launch("doc.dat", install.scratch());
  EXPECT_EQ(outcome.exitCode, 0) << outcome.errorOutput;
  EXPECT_EQ(ReadFile(install.HandOff()), "doc.dat\r\n");
}

TEST_P(Start, AMissingRuntimeIsReportedAndTheRunFails) {
  Install install(target(), /*withRuntime=*/false);
  const Outcome outcome = install.Launch("");
  ASSERT_FALSE(outcome.timedOut);
  EXPECT_NE(outcome.exitCode, 0);
  // The system's own line comes last, after what the user can do (whose words
  // the bad-input table holds).
  EXPECT_EQ(outcome.errorOutput.find("Veltrix: Veltrix could not start.\n\n"), 0u) << outcome.errorOutput;
  // The tail has backslashes on both targets: natively the message reads like
  // "/tmp/.../Veltrix\lib\jre\bin\javaw.exe", a host folder followed by the launcher's own
  // relative name.
  EXPECT_NE(outcome.errorOutput.find("\n\nCannot start \"" + install.LauncherPath(install.folder()) +
                                     "\\lib\\jre\\bin\\javaw.exe\": "),
            std::string::npos)
      << outcome.errorOutput;
}

INSTANTIATE_TEST_SUITE_P(Targets, Start, ::testing::ValuesIn(TargetNames()),
                         [](const auto& info) { return info.param; });

// Windows only: what the launcher asks of the system, as Wine's relay trace
// shows it ("<process>:<thread>:Call <dll>.<function>(<arguments>) ret=...").
class WindowsStart : public ::testing::TestWithParam<std::string> {};

// Reads the trace in order and stops at the first ShellExecuteExW, so a CoInitializeEx that comes
// later cannot satisfy the case. The flags kept are those of a thread's first call.
TEST_P(WindowsStart, SetsUpComOnTheThreadOfTheRequestBeforeIt) {
  Install install(FindTarget(GetParam()));
  install.SetEnvironment("WINEDEBUG", "+pid,+relay");
  const Outcome outcome = install.Launch("");
  ASSERT_FALSE(outcome.timedOut);
  ASSERT_EQ(outcome.exitCode, 0);
  std::istringstream trace(outcome.errorOutput);
  std::map<std::string, unsigned long> comFlags;  // of each thread's first CoInitializeEx
  std::optional<std::string> requestThread;
  for (std::string line; std::getline(trace, line) && !requestThread;) {
    const auto call = line.find(":Call ");
    if (call == std::string::npos) continue;
    // All before ":Call " is the key, process and thread together, so threads of different
    // processes are not mixed up.
    const std::string thread = line.substr(0, call);
    const auto open = line.find('(', call);
    // The 6 skips ":Call " itself, leaving a name such as "shell32.ShellExecuteExW".
    const std::string function = line.substr(call + 6, open - call - 6);
    // ole32 forwards it to combase.
    if (function.ends_with(".CoInitializeEx") && !comFlags.contains(thread)) {
      // CoInitializeEx(reserved, flags)
      comFlags[thread] = std::stoul(line.substr(line.find(',', open) + 1, 8), nullptr, 16);
    } else if (function == "shell32.ShellExecuteExW") {
      // This also ends the loop, through its condition.
      requestThread = thread;
    }
  }
  ASSERT_TRUE(requestThread) << "no ShellExecuteExW in the trace";
  const auto com = comFlags.find(*requestThread);
  ASSERT_NE(com, comFlags.end()) << "ShellExecuteExW came on a thread with no CoInitializeEx before it";
  // Apartment threaded, without OLE 1 DDE, as the shell asks of its callers.
  EXPECT_EQ(com->second, 0x2u | 0x4u) << std::hex << com->second;
  // Launch has already waited for all that was started, so the record is looked for without a
  // wait.
  EXPECT_TRUE(install.RuntimeRecord(0ms));
}

INSTANTIATE_TEST_SUITE_P(Targets, WindowsStart, ::testing::ValuesIn(WindowsTargetNames()),
                         [](const auto& info) { return info.param; });
// When the run is narrowed to the native target, the list of Windows targets is empty, and
// GoogleTest would otherwise report the suite without instances as a failure.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(WindowsStart);

}  // namespace
}  // namespace veltrix::e2e

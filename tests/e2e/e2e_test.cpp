// The real launcher, run as a process on both targets.

#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace veltrix::e2e {
namespace {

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
  }
}

TEST_P(Start, RemovesAStaleHandOffButKeepsAZeroLengthOne) {
  Install install(target());
  WriteFile(install.HandOff(), "C:\\old.dat\r\n");
  EXPECT_EQ(install.Launch("").exitCode, 0);
  EXPECT_FALSE(fs::exists(install.HandOff()));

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
  EXPECT_NE(outcome.errorOutput.find("\n\nCannot start \"" + install.LauncherPath(install.folder()) +
                                     "\\lib\\jre\\bin\\javaw.exe\": "),
            std::string::npos)
      << outcome.errorOutput;
}

INSTANTIATE_TEST_SUITE_P(Targets, Start, ::testing::ValuesIn(TargetNames()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace veltrix::e2e

// The causes a user can fix, from the codes Windows gives and Wine never
// does: an antivirus program, a policy, a path too long, a file another
// program holds. The hand-off runs over tests/support's VirtualDisk, which
// fails with the code; the report is made of its failure as Main makes it.

#include <gtest/gtest.h>

#include <string>

#include "launcher/failure_message.h"
#include "launcher/launcher.h"
#include "launcher/message_language.h"
#include "tests/support/virtual_disk.h"

namespace veltrix {
namespace {

const std::string kInstall = "C:\\Veltrix";
const std::string kHandOff = HandOffPath(kInstall);
const std::string kDocument = "C:\\Docs\\scene.pov";
constexpr int kOther = 2;

class FailureSeam : public ::testing::Test {
 protected:
  void SetUp() override {
    disk.AddFolder(kInstall);
    disk.AddFile(kDocument, "#include");
  }
  // The report of the hand-off's failure, cause and next step (the first and
  // the technical line are the same for all).
  std::string Advice() {
    StartFailure failure{StartStep::HandOff, platform::ErrorKind::Other, kInstall, kDocument, "", "", ""};
    try {
      ClearHandOff(kInstall);
      HandOffDocument(kInstall, "\"" + kDocument + "\"");
      ADD_FAILURE() << "the hand-off did not fail";
      return {};
    } catch (const platform::SystemError& error) {
      failure.kind = platform::KindOfWindowsCode(error.code().value());
      failure.path = error.path();
      failure.technical = error.what();
    }
    const std::string message = FailureMessage(failure, TextsIn(kEnglish));
    const std::string first = "Veltrix could not start, so \"" + kDocument + "\" was not opened.\n\n";
    EXPECT_TRUE(message.starts_with(first)) << message;
    EXPECT_TRUE(message.ends_with("\n\n" + failure.technical)) << message;
    return message.substr(first.size(), message.size() - first.size() - failure.technical.size() - 2);
  }
  test::VirtualDisk disk;
};

const std::string kAntivirus =
    "Your antivirus program has blocked or removed the file \"" + kHandOff + "\", which Veltrix needs.\n\n"
    "Open your antivirus program and restore the file from quarantine, or allow it. Or reinstall Veltrix.";
const std::string kPolicy =
    "A policy set by your organization blocks Veltrix on this computer.\n\nAsk your administrator to allow Veltrix.";

TEST_F(FailureSeam, AnAntivirusProgramThatTookTheFileNamesIt) {
  for (const int code : {225, 226}) {  // ERROR_VIRUS_INFECTED, ERROR_VIRUS_DELETED
    test::Node& taken = disk.AddFile(kHandOff, "");
    taken.refusedWith = code;
    taken.refusesDelete = true;
    EXPECT_EQ(Advice(), kAntivirus) << code;
  }
}

TEST_F(FailureSeam, APolicyThatBlocksItSendsTheUserToTheAdministrator) {
  // ERROR_ACCESS_DISABLED_BY_POLICY, ..._NO_SAFER_UI_BY_POLICY, ERROR_SYSTEM_INTEGRITY_POLICY_VIOLATION
  for (const int code : {1260, 786, 4551}) {
    disk.Find(kInstall)->refusedWith = code;
    EXPECT_EQ(Advice(), kPolicy) << code;
  }
}

TEST_F(FailureSeam, APathTooLongAsksForAShorterOne) {
  disk.Find(kInstall)->refusedWith = 206;  // ERROR_FILENAME_EXCED_RANGE
  EXPECT_EQ(Advice(), "The path of the folder \"" + kInstall + "\" is too long for Windows.\n\n"
                      "Move the Veltrix folder to a folder with a shorter path, then start Veltrix again.");
}

// Held without sharing by another program for the whole start: it cannot be
// deleted, nor written over, and the report names the file.
TEST_F(FailureSeam, AFileHeldByAnotherProgramIsNamed) {
  disk.AddFile(kHandOff, "C:\\Docs\\old.pov\r\n");
  const test::Handle holder = disk.Open(kOther, kHandOff, test::kRead, test::kShareRead);
  EXPECT_EQ(Advice(), "The file \"a.tmp\" is in use by another program.\n\n"
                      "Close the program that is using \"a.tmp\", then start Veltrix again.");
  disk.Close(holder);
}

}  // namespace
}  // namespace veltrix

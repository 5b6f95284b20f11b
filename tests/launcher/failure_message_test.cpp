#include "launcher/failure_message.h"

#include <gtest/gtest.h>

#include <system_error>

#include "platform/file.h"
#include "tests/support/support.h"

namespace veltrix {
namespace {

using platform::ErrorKind;

constexpr const char* kInstall = "C:\\Program Files\\Veltrix";
constexpr const char* kOwnFolder = "%LOCALAPPDATA%\\Programs\\Veltrix";

struct Row {
  const char* name;
  StartFailure failure;
  std::string text;
};

StartFailure Failure(StartStep step, ErrorKind kind, std::string path, std::string technical,
                     std::string document = "", std::string install = kInstall) {
  return {step, kind, std::move(install), std::move(document), std::move(path), std::move(technical)};
}

const std::string kRuntime = std::string(kInstall) + "\\lib\\jre\\bin\\javaw.exe";
const std::string kHandOff = std::string(kInstall) + "\\a.tmp";
const std::string kConfiguration = std::string(kInstall) + "\\lib\\veltrix.cfg";
const std::string kRuntimeMissing = "Cannot start \"" + kRuntime + "\": The system cannot find the file specified.";
const std::string kHandOffDenied = "Cannot create \"" + kHandOff + "\": Access is denied.";
const std::string kDocument = "C:\\Docs\\sample one.dat";

const std::string kRuntimeText =
    "Veltrix could not start.\n\n"
    "The Java runtime that comes with Veltrix is missing or damaged.\n\n"
    "Reinstall Veltrix to repair it.\n\n";
std::string FolderText(const std::string& first, const std::string& folder) {
  return first + "\n\nVeltrix needs to change files in the folder \"" + folder +
         "\", and this user account does not have permission to do so.\n\n"
         "Install Veltrix in a folder of your own, such as " + kOwnFolder +
         ", or ask an administrator for modify rights on \"" + folder + "\".\n\n";
}
std::string DiskText(const std::string& first, const std::string& folder) {
  return first + "\n\nThere is not enough free space on the drive that holds \"" + folder + "\".\n\n"
         "Free some space on that drive, then start Veltrix again.\n\n";
}
std::string OtherText(const std::string& first) {
  return first + "\n\nStart Veltrix again. If it keeps failing, reinstall Veltrix.\n\n";
}
const std::string kOpen = "Veltrix could not open \"" + kDocument + "\".";
const std::string kStart = "Veltrix could not start.";

TEST(FailureMessage, ChosenByTheStepAndTheKindOfError) {
  const Row rows[] = {
      // The runtime: missing, not a program, or a folder in its place.
      {"RuntimeMissing", Failure(StartStep::Runtime, ErrorKind::NotFound, kRuntime, kRuntimeMissing),
       kRuntimeText + kRuntimeMissing},
      {"RuntimeNotAProgram", Failure(StartStep::Runtime, ErrorKind::NotAProgram, kRuntime, "Cannot start x: bad"),
       kRuntimeText + "Cannot start x: bad"},
      {"RuntimeIsAFolder", Failure(StartStep::Runtime, ErrorKind::AccessDenied, kRuntime, "Cannot start x: denied"),
       kRuntimeText + "Cannot start x: denied"},
      {"RuntimeMissingWithADocument",
       Failure(StartStep::Runtime, ErrorKind::NotFound, kRuntime, kRuntimeMissing, kDocument),
       kRuntimeText + kRuntimeMissing},
      // The install folder cannot be written: the hand-off, the configuration.
      {"HandOffDenied", Failure(StartStep::HandOff, ErrorKind::AccessDenied, kHandOff, kHandOffDenied, kDocument),
       FolderText(kOpen, kInstall) + kHandOffDenied},
      {"ConfigurationDenied",
       Failure(StartStep::Configuration, ErrorKind::AccessDenied, kConfiguration, "Cannot write c: denied"),
       FolderText(kStart, kInstall) + "Cannot write c: denied"},
      {"LinkedConfigurationDeniedElsewhere",
       Failure(StartStep::Configuration, ErrorKind::AccessDenied, "D:\\Settings\\veltrix.cfg", "t"),
       FolderText(kStart, "D:\\Settings") + "t"},
      {"InstallFolderIsADriveRoot",
       Failure(StartStep::HandOff, ErrorKind::AccessDenied, "C:\\a.tmp", "t", kDocument, "C:\\"),
       FolderText(kOpen, "C:\\") + "t"},
      {"AFolderThatOnlyBeginsLikeTheInstallFolder",
       Failure(StartStep::Configuration, ErrorKind::AccessDenied, std::string(kInstall) + "2\\veltrix.cfg", "t"),
       FolderText(kStart, std::string(kInstall) + "2") + "t"},
      // A full disk, at any step: the drive of the install or of the file that failed.
      {"HandOffOnAFullDisk", Failure(StartStep::HandOff, ErrorKind::DiskFull, kHandOff, "t", kDocument),
       DiskText(kOpen, kInstall) + "t"},
      {"ConfigurationOnAFullDisk", Failure(StartStep::Configuration, ErrorKind::DiskFull, kConfiguration, "t"),
       DiskText(kStart, kInstall) + "t"},
      {"ScratchFileOnAFullDisk",
       Failure(StartStep::Configuration, ErrorKind::DiskFull, "C:\\Users\\Ada\\AppData\\Local\\Temp\\v1.tmp", "t"),
       DiskText(kStart, "C:\\Users\\Ada\\AppData\\Local\\Temp") + "t"},
      {"StandInPathsOnAFullDisk",
       Failure(StartStep::Configuration, ErrorKind::DiskFull, "/opt/Veltrix\\lib\\veltrix.cfg", "t", "",
               "/opt/Veltrix"),
       DiskText(kStart, "/opt/Veltrix") + "t"},
      // Anything else: what could not be done, and start again.
      {"HandOffOtherwise", Failure(StartStep::HandOff, ErrorKind::NotFound, kHandOff, "t", kDocument),
       OtherText(kOpen) + "t"},
      {"HandOffDeniedWithoutADocumentName", Failure(StartStep::HandOff, ErrorKind::Other, kHandOff, "t"),
       OtherText(kStart) + "t"},
      {"ConfigurationHeldOpen", Failure(StartStep::Configuration, ErrorKind::Other, kConfiguration, "t"),
       OtherText(kStart) + "t"},
      {"ConfigurationMissingAFolder", Failure(StartStep::Configuration, ErrorKind::NotFound, kConfiguration, "t"),
       OtherText(kStart) + "t"},
      {"WorkingFolderDenied", Failure(StartStep::WorkingFolder, ErrorKind::AccessDenied, kInstall, "t"),
       OtherText(kStart) + "t"},
      {"RuntimeOtherwise", Failure(StartStep::Runtime, ErrorKind::Other, kRuntime, "t"), OtherText(kStart) + "t"},
      {"InputsUnknown", Failure(StartStep::Inputs, ErrorKind::Other, "", "Unexpected failure", "", ""),
       OtherText(kStart) + "Unexpected failure"},
      {"DiskFullNamingNothing", Failure(StartStep::Inputs, ErrorKind::DiskFull, "", "t", "", ""),
       kStart + "\n\nThere is not enough free space on the drive.\n\n"
                "Free some space on that drive, then start Veltrix again.\n\nt"},
  };
  for (const Row& row : rows) EXPECT_EQ(FailureMessage(row.failure), row.text) << row.name;
}

TEST(ErrorKind, PortableCodesAndTheSystemsOwnFailures) {
  EXPECT_EQ(platform::KindOf(std::make_error_code(std::errc::no_space_on_device)), ErrorKind::DiskFull);
  EXPECT_EQ(platform::KindOf(std::make_error_code(std::errc::file_too_large)), ErrorKind::DiskFull);
  EXPECT_EQ(platform::KindOf(std::make_error_code(std::errc::permission_denied)), ErrorKind::AccessDenied);
  EXPECT_EQ(platform::KindOf(std::make_error_code(std::errc::not_enough_memory)), ErrorKind::Other);
  EXPECT_EQ(platform::KindOf(std::make_error_code(std::io_errc::stream)), ErrorKind::Other);

  test::TempFolder folder;
  const std::string missing = folder / "missing.cfg";
  try {
    platform::OpenForReading(missing);
    FAIL() << "opened a missing file";
  } catch (const platform::SystemError& failure) {
    EXPECT_EQ(platform::KindOf(failure.code()), ErrorKind::NotFound) << failure.what();
    EXPECT_EQ(failure.path(), missing);
  }
}

}  // namespace
}  // namespace veltrix

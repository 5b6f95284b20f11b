/*
 * Checks the way from a failed start to the text a user reads. System error codes are sorted into
 * kinds, and the step that failed together with the kind selects a message, filled in with the
 * document, a folder or a file. The technical text is added at its end. The display language
 * selects the table the sentences come from, with English as the last resort. The message cases
 * spell out the whole expected text in English, so wording, order and blank lines are all
 * compared.
 */
#include "launcher/failure_message.h"

#include <gtest/gtest.h>

#include <system_error>

#include "launcher/message_language.h"
#include "platform/file.h"
#include "platform/windows_rules/error_codes.h"
#include "tests/support/support.h"
#include "tests/support/text.h"

namespace veltrix {
namespace {

using platform::ErrorKind;

// Without a trailing separator, so the paths below add their own.
constexpr const char* kInstall = "C:\\Program Files\\Veltrix";

struct Row {
  const char* name;
  StartFailure failure;
  std::string text;
};

// The parameters are ordered by how often a row gives them, not as in the result, where the
// install folder and the document come before the path. The last member starts empty, which means
// that no file is marked as downloaded.
StartFailure Failure(StartStep step, ErrorKind kind, std::string path, std::string technical,
                     std::string document = "", std::string install = kInstall) {
  return {step, kind, std::move(install), std::move(document), std::move(path), std::move(technical), ""};
}
// Works on its own copy, so a row can wrap Failure(...) directly and differ from an unmarked one
// in this member alone.
StartFailure Marked(StartFailure failure, std::string program) {
  failure.downloadMarked = std::move(program);
  return failure;
}

// These strings build on one another and are initialised from top to bottom, so each must stay
// below those it uses.
const std::string kRuntime = std::string(kInstall) + "\\lib\\jre\\bin\\javaw.exe";
const std::string kHandOff = std::string(kInstall) + "\\a.tmp";
const std::string kConfiguration = std::string(kInstall) + "\\lib\\veltrix.cfg";
// Stands for the technical text, which a message repeats unchanged at its very end.
const std::string kRuntimeMissing = "Cannot start \"" + kRuntime + "\": The system cannot find the file specified.";
const std::string kHandOffDenied = "Cannot create \"" + kHandOff + "\": Access is denied.";
const std::string kDocument = "C:\\Docs\\sample one.dat";

// Takes no opening sentence: a missing or damaged runtime gives the same text whether or not a
// document was to be opened. It ends in a blank line, as the other expected texts do, so the
// technical text can be appended directly.
const std::string kRuntimeText =
    "Veltrix could not start.\n\n"
    "The Java runtime that comes with Veltrix is missing or damaged.\n\n"
    "Reinstall Veltrix to repair it.\n\n";
// The first sentence is a parameter because it depends on whether the hand-off of a document
// failed: kOpen then, kStart otherwise. The folder is the one that must be writable, which need
// not be the install folder.
std::string FolderText(const std::string& first, const std::string& folder) {
  return first + "\n\nVeltrix needs to change files in the folder \"" + folder +
         "\", but your user account is not allowed to.\n\n"
         "Install Veltrix for your user account with its installer. Or ask an administrator to give your user "
         "account permission to change files in that folder.\n\n";
}
// Names a folder on the full drive, chosen as for FolderText. A failure without a path or install
// folder has a wording of its own, spelled out in its row.
std::string DiskText(const std::string& first, const std::string& folder) {
  return first + "\n\nThere is not enough free space on the drive that holds \"" + folder + "\".\n\n"
         "Free up space on that drive, then start Veltrix again.\n\n";
}
// The fallback, also for kinds that have a message of their own but lack the path it would have to
// name.
std::string OtherText(const std::string& first) {
  return first + "\n\nStart Veltrix again. If it keeps failing, reinstall Veltrix.\n\n";
}
// Gives the full path, which the user needs to find the file among those in quarantine.
std::string AntivirusText(const std::string& file) {
  return "Veltrix could not start.\n\nYour antivirus program has blocked or removed the file \"" + file +
         "\", which Veltrix needs.\n\nOpen your antivirus program and restore the file from quarantine, or "
         "allow it. Or reinstall Veltrix.\n\n";
}
// Must begin with exactly the text of kStart: one row cuts off those 24 characters and puts kOpen
// in their place.
const std::string kPolicyText =
    "Veltrix could not start.\n\nA policy set by your organization blocks Veltrix on this computer.\n\n"
    "Ask your administrator to allow Veltrix.\n\n";
// Names the file twice, in the cause and in the advice, so both must be filled with the marked
// file rather than with the path that failed.
std::string DownloadText(const std::string& file) {
  return "Veltrix could not start.\n\nThe file \"" + file +
         "\" is marked as downloaded from the internet. Windows may block it for this reason.\n\n"
         "Reinstall Veltrix with its installer. Or right-click \"" + file +
         "\", select Properties, select Unblock, and then select OK.\n\n";
}
// Names the install folder even for a runtime deep below it, as moving that folder is what
// shortens the path.
std::string PathTooLongText(const std::string& first, const std::string& folder) {
  return first + "\n\nThe path of the folder \"" + folder + "\" is too long for Windows.\n\n"
         "Move the Veltrix folder to a folder with a shorter path, then start Veltrix again.\n\n";
}
// Uses the bare name, "veltrix.cfg", where the antivirus and download texts use the full path.
std::string InUseText(const std::string& name) {
  return "Veltrix could not start.\n\nThe file \"" + name + "\" is in use by another program.\n\n"
         "Close the program that is using \"" + name + "\", then start Veltrix again.\n\n";
}
// Never the document's fault when the install is: what was not done, plainly.
const std::string kOpen = "Veltrix could not start, so \"" + kDocument + "\" was not opened.";
const std::string kStart = "Veltrix could not start.";
// The mark can be on the launcher while the path that failed is the runtime's; the message then
// names the launcher.
const std::string kLauncher = std::string(kInstall) + "\\veltrix.exe";

// The order of the rules matters as much as the texts. A policy outranks the download mark, a
// missing runtime does so too, and the mark counts at the Runtime step alone. Access denied means
// a folder without permission for the hand-off and the configuration, but a damaged runtime at the
// Runtime step, and the general text for the working folder.
TEST(FailureMessage, ChosenByTheStepAndTheKindOfError) {
  // The folder named is the install folder when the path lies inside it, otherwise the path's own
  // parent. The comparison has to end at a separator: "C:\Program Files\Veltrix2\veltrix.cfg"
  // begins like the install folder yet gives "C:\Program Files\Veltrix2". A drive root such as
  // "C:\" already ends in its separator and keeps it.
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
      {"DoublePathsOnAFullDisk",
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
                "Free up space on that drive, then start Veltrix again.\n\nt"},
      // An antivirus program, at any step, names the file it took.
      {"RuntimeQuarantined", Failure(StartStep::Runtime, ErrorKind::Antivirus, kRuntime, "t"),
       AntivirusText(kRuntime) + "t"},
      {"ConfigurationQuarantined", Failure(StartStep::Configuration, ErrorKind::Antivirus, kConfiguration, "t"),
       AntivirusText(kConfiguration) + "t"},
      {"QuarantinedNamingNothing", Failure(StartStep::Inputs, ErrorKind::Antivirus, "", "t", "", ""),
       OtherText(kStart) + "t"},
      // A policy: the administrator, also when the hand-off of a document was blocked.
      {"RuntimeBlockedByPolicy", Failure(StartStep::Runtime, ErrorKind::Policy, kRuntime, "t"), kPolicyText + "t"},
      {"HandOffBlockedByPolicy", Failure(StartStep::HandOff, ErrorKind::Policy, kHandOff, "t", kDocument),
       kOpen + kPolicyText.substr(kStart.size()) + "t"},
      // The mark of a download, once the start request failed for a reason
      // other than a missing runtime; the policy's code comes first.
      {"MarkedRuntimeNotAProgram", Marked(Failure(StartStep::Runtime, ErrorKind::NotAProgram, kRuntime, "t"), kRuntime),
       DownloadText(kRuntime) + "t"},
      {"MarkedLauncherRefused", Marked(Failure(StartStep::Runtime, ErrorKind::Other, kRuntime, "t"), kLauncher),
       DownloadText(kLauncher) + "t"},
      {"MarkedButTheRuntimeIsMissing",
       Marked(Failure(StartStep::Runtime, ErrorKind::NotFound, kRuntime, kRuntimeMissing), kRuntime),
       kRuntimeText + kRuntimeMissing},
      {"MarkedAndBlockedByPolicy", Marked(Failure(StartStep::Runtime, ErrorKind::Policy, kRuntime, "t"), kRuntime),
       kPolicyText + "t"},
      {"MarkedOnlyCountsForTheStart",
       Marked(Failure(StartStep::Configuration, ErrorKind::AccessDenied, kConfiguration, "t"), kRuntime),
       FolderText(kStart, kInstall) + "t"},
      // A path too long: the folder that holds it.
      {"RuntimePathTooLong", Failure(StartStep::Runtime, ErrorKind::PathTooLong, kRuntime, "t"),
       PathTooLongText(kStart, kInstall) + "t"},
      {"HandOffPathTooLong", Failure(StartStep::HandOff, ErrorKind::PathTooLong, kHandOff, "t", kDocument),
       PathTooLongText(kOpen, kInstall) + "t"},
      // A file another program holds: named by its name.
      {"ConfigurationInUse", Failure(StartStep::Configuration, ErrorKind::InUse, kConfiguration, "t"),
       InUseText("veltrix.cfg") + "t"},
      {"InUseNamingNothing", Failure(StartStep::Configuration, ErrorKind::InUse, "", "t"), OtherText(kStart) + "t"},
      // What the names hold is shown as it is, braces included.
      {"PlaceholdersInTheNames",
       Failure(StartStep::HandOff, ErrorKind::AccessDenied, "C:\\{name}\\a.tmp", "{folder}", "C:\\{document}.dat",
               "C:\\{name}"),
       FolderText("Veltrix could not start, so \"C:\\{document}.dat\" was not opened.", "C:\\{name}") + "{folder}"},
  };
  // Inserted values must not be searched for placeholders again: the last row's technical text
  // "{folder}" and a document named "{document}.dat" come out as they went in.
  for (const Row& row : rows) EXPECT_EQ(FailureMessage(row.failure, TextsIn(kEnglish)), row.text) << row.name;
}

// The table a user reads, for each display language: its own, its primary
// language's, or English.
TEST(MessageLanguage, OwnTableThenThePrimaryLanguageThenEnglish) {
  // The low ten bits of a Windows language identifier are the primary language, the bits above
  // them the regional variant. 0x0C07 has no table, its low bits are 0x07, and the table with the
  // same low bits is 0x0407. 0x0413 gives 0x13, which matches no table, and falls to 0x0409.
  const struct {
    std::uint16_t display, table;
  } rows[] = {
      {0x0409, 0x0409}, {0x0809, 0x0409},  // English: United States, United Kingdom
      {0x0407, 0x0407}, {0x0C07, 0x0407}, {0x0807, 0x0407},  // German: Germany, Austria, Switzerland
      {0x040C, 0x040C}, {0x0C0C, 0x040C},  // French: France, Canada
      {0x0C0A, 0x0C0A}, {0x040A, 0x0C0A}, {0x080A, 0x0C0A},  // Spanish: modern, traditional, Mexico
      {0x0410, 0x0410}, {0x0810, 0x0410},  // Italian: Italy, Switzerland
      {0x0416, 0x0416}, {0x0816, 0x0416},  // Portuguese: Brazil, Portugal
      {0x0411, 0x0411},                    // Japanese
      {0x0804, 0x0804}, {0x1004, 0x0804}, {0x0404, 0x0804},  // Chinese: PRC, Singapore, Taiwan
      {0x0412, 0x0412},                    // Korean
      {0x0419, 0x0419}, {0x0819, 0x0419},  // Russian: Russia, Moldova
      {0x0413, 0x0409}, {0x041D, 0x0409},  // Dutch, Swedish: no table
      {0x0000, 0x0409}, {0x0400, 0x0409}, {0x007F, 0x0409}, {0xFFFF, 0x0409},  // neutral, invariant, nonsense
  };
  for (const auto& row : rows) {
    // Prints the identifiers in hexadecimal on failure, as the rows write them.
    EXPECT_EQ(MessageLanguage(row.display), row.table) << std::hex << row.display;
  }
  // Runs over the list itself, so a table added later is covered. It also shows that an exact
  // match comes before a match on the primary language.
  for (const std::uint16_t table : kMessageLanguages) EXPECT_EQ(MessageLanguage(table), table) << std::hex << table;
}

// A table lacking a text, or a language with no table, reads English.
TEST(MessageLanguage, WithoutATableTheTextsAreEnglish) {
  // Looks up one sentence of the opening and one of the advice in a language without a table.
  for (const Text text : {Text::CouldNotStart, Text::OtherNext}) {
    EXPECT_EQ(TextsIn(0x0413)(text), TextsIn(kEnglish)(text));
    // Two empty strings would also compare equal, so the English text must be shown to exist.
    EXPECT_FALSE(TextsIn(kEnglish)(text).empty());
  }
}

TEST(ErrorKind, PortableCodesAndTheSystemsOwnFailures) {
  EXPECT_EQ(platform::KindOf(std::make_error_code(std::errc::no_space_on_device)), ErrorKind::DiskFull);
  // A file beyond the size limit is treated like a full disk.
  EXPECT_EQ(platform::KindOf(std::make_error_code(std::errc::file_too_large)), ErrorKind::DiskFull);
  EXPECT_EQ(platform::KindOf(std::make_error_code(std::errc::permission_denied)), ErrorKind::AccessDenied);
  EXPECT_EQ(platform::KindOf(std::make_error_code(std::errc::filename_too_long)), ErrorKind::PathTooLong);
  EXPECT_EQ(platform::KindOf(std::make_error_code(std::errc::text_file_busy)), ErrorKind::InUse);
  EXPECT_EQ(platform::KindOf(std::make_error_code(std::errc::not_enough_memory)), ErrorKind::Other);
  // This code belongs to the iostream category, so its number must not be read as a system error
  // that happens to share it.
  EXPECT_EQ(platform::KindOf(std::make_error_code(std::io_errc::stream)), ErrorKind::Other);

  // A real failure from the system, in contrast to the codes made by hand above. It shows that the
  // exception carries a code that KindOf can sort, and the path for the message.
  test::TempFolder folder;
  const std::string missing = folder / "missing.cfg";
  try {
    platform::OpenForReading(missing);
    // Reached only if nothing was thrown; without it the test would pass when the file opens.
    FAIL() << "opened a missing file";
  } catch (const platform::SystemError& failure) {
    EXPECT_EQ(platform::KindOf(failure.code()), ErrorKind::NotFound) << failure.what();
    EXPECT_EQ(failure.path(), missing);
  }
}

// The Windows codes of the causes a user can fix, on every system: the
// scripted Windows volume fails with them too.
TEST(ErrorKind, WindowsCodesOfTheCausesAUserCanFix) {
  // Plain numbers, not the Windows headers' names, so the table builds on other systems. Codes
  // without advice of their own, here 87 and 1223, must end as Other rather than as a nearby kind.
  const struct {
    int code;
    ErrorKind kind;
  } rows[] = {
      {225, ErrorKind::Antivirus},   {226, ErrorKind::Antivirus},    // virus infected, deleted
      {1260, ErrorKind::Policy},     {786, ErrorKind::Policy},       // software restriction policies
      {4551, ErrorKind::Policy},                                     // application control
      {206, ErrorKind::PathTooLong}, {111, ErrorKind::PathTooLong},  // file name too long
      {32, ErrorKind::InUse},        {33, ErrorKind::InUse},         // sharing, lock violation
      {1224, ErrorKind::InUse},                                      // a mapped section open
      {5, ErrorKind::AccessDenied},  {112, ErrorKind::DiskFull},     {2, ErrorKind::NotFound},
      {193, ErrorKind::NotAProgram}, {87, ErrorKind::Other},         {1223, ErrorKind::Other},
  };
  // Calls the number-based function directly, since KindOf on an error_code depends on the
  // category the running system gives it.
  for (const auto& row : rows) EXPECT_EQ(platform::KindOfWindowsCode(row.code), row.kind) << row.code;
}

}  // namespace
}  // namespace veltrix

// The rules of the package's steps, apart from the Installer and the disk.

#include "installer/decisions.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace veltrix::installer {
namespace {

// Written in lower case with 64 hexadecimal digits. The cases need it as a value to compare and
// depend on its length where a record is cut to 32.
constexpr char kDigest[] = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// The configuration is kept unless there is none, or its digest equals the record with letter case
// ignored. Doubt counts for the user: an unreadable file or an unusable record means that it is
// kept.
TEST(KeepsConfiguration, TheUsersGoesAsideThePackagesDoesNot) {
  struct Case {
    const char* what;
    // Three states: nullopt for no file, an empty string for a file that could not be read,
    // otherwise the digest. The empty string needs a rule of its own, since with an empty record
    // the two would compare equal and the file would pass for unchanged.
    std::optional<std::string> digest;
    std::string recorded;
    bool kept;
  } cases[] = {
      {"unchanged since the package installed it", kDigest, kDigest, false},
      {"the record in upper case", kDigest, "9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08", false},
      {"changed since", kDigest, "0000000000000000000000000000000000000000000000000000000000000000", true},
      // Laid out by hand, or by a package that recorded none: it is the user's.
      {"no record", kDigest, "", true},
      {"a record cut short", kDigest, std::string(kDigest).substr(0, 32), true},
      {"unreadable, so unknown", std::string(), kDigest, true},
      {"unreadable and no record", std::string(), "", true},
      {"no configuration", std::nullopt, kDigest, false},
      {"no configuration and no record", std::nullopt, "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeepsConfiguration(c.digest, c.recorded), c.kept) << c.what;
  }
}

TEST(RestoresConfiguration, OnlyWhatWasKept) {
  EXPECT_TRUE(RestoresConfiguration(true));
  EXPECT_FALSE(RestoresConfiguration(false));
}

// Two conditions hold together: the path must end in veltrix.exe in whatever letter case, and its
// folder must be this one.
TEST(NamesThisInstallation, ByItsFolderAndNameOrElseBySpelling) {
  const std::string folder = "C:\\Apps\\Veltrix";
  struct Case {
    const char* what;
    // The second member says whether the path's folder is the installation's: true, false, or
    // nullopt when that is unknown. A known answer outranks the spelling, so
    // "C:\Apps\Veltrix\veltrix.exe" with false is not ours, while an 8.3 spelling with true is.
    // With nullopt the spelling is compared after evening out slashes, doubled separators, the
    // long-path prefix and ASCII letter case.
    RecordedPath record;
    bool ours;
  } cases[] = {
      {"its folder", {"C:\\Apps\\Veltrix\\veltrix.exe", true}, true},
      {"its folder by an 8.3 name, the name in upper case", {"C:\\APPS\\VELTRI~1\\VELTRIX.EXE", true}, true},
      {"another copy elsewhere", {"C:\\other\\veltrix.exe", false}, false},
      {"another copy, spelled like ours", {"C:\\Apps\\Veltrix\\veltrix.exe", false}, false},
      {"another program in its folder", {"C:\\Apps\\Veltrix\\other.exe", true}, false},
      {"a file of its folder that is no program", {"C:\\Apps\\Veltrix\\lib", true}, false},
      {"nothing recorded", {"", true}, false},
      // Its folder cannot be opened: the spelling decides.
      {"same spelling", {"C:\\Apps\\Veltrix\\veltrix.exe", std::nullopt}, true},
      {"other case", {"c:\\apps\\veltrix\\VELTRIX.EXE", std::nullopt}, true},
      {"slashes and doubled separators", {"C:/Apps//Veltrix/veltrix.exe", std::nullopt}, true},
      {"a long-path prefix", {"\\\\?\\C:\\Apps\\Veltrix\\veltrix.exe", std::nullopt}, true},
      {"a folder that only begins the same", {"C:\\Apps\\Veltrix2\\veltrix.exe", std::nullopt}, false},
      {"another drive", {"D:\\Apps\\Veltrix\\veltrix.exe", std::nullopt}, false},
      {"the folder itself", {"C:\\Apps\\Veltrix", std::nullopt}, false},
      {"a letter beyond ASCII in other case", {"C:\\Apps\\VELTRİX\\veltrix.exe", std::nullopt}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NamesThisInstallation(c.record, folder), c.ours) << c.what << ": " << c.record.path;
  }
  // Kept out of the table because the rows share one folder, given without a trailing separator.
  EXPECT_TRUE(NamesThisInstallation({"C:\\Apps\\Veltrix\\veltrix.exe", std::nullopt}, "C:\\Apps\\Veltrix\\"))
      << "a folder given with its trailing separator";
}

TEST(IsLauncherLeftover, TheLaunchersOwnTemporariesOnly) {
  // The accepted form is "veltrix.cfg.", hexadecimal digits, a dash, hexadecimal digits, ".tmp".
  EXPECT_TRUE(IsLauncherLeftover("veltrix.cfg.4d2-0.tmp"));
  EXPECT_TRUE(IsLauncherLeftover("veltrix.cfg.ffffffff-1f.tmp"));
  // Each name misses that form in one place, for example "4d2" has no dash and "-0" has no digits
  // before it. Accepting such a name would let removal delete a file that may be the user's.
  for (const char* other : {"veltrix.cfg", "veltrix.cfg.kept", "veltrix.cfg.tmp", "veltrix.cfg.backup.tmp",
                            "veltrix.cfg.4d2.tmp", "veltrix.cfg.4d2-0.tmp.txt", "other.cfg.4d2-0.tmp",
                            "veltrix.cfg.-0.tmp"}) {
    EXPECT_FALSE(IsLauncherLeftover(other)) << other;
  }
}

TEST(ConfigurationInUseMessage, SaysWhatHoldsItAndThatNothingChanged) {
  const std::string text = ConfigurationInUseMessage("C:\\Apps\\Veltrix\\lib\\veltrix.cfg");
  // Looks for fragments, so the wording around them can change without touching the test.
  EXPECT_NE(text.find("editor is open"), std::string::npos) << text;
  EXPECT_NE(text.find("C:\\Apps\\Veltrix\\lib\\veltrix.cfg"), std::string::npos) << text;
  EXPECT_NE(text.find("Nothing has been changed"), std::string::npos) << text;
}

}  // namespace
}  // namespace veltrix::installer

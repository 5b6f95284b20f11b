// Bad input and faults, end to end on both targets: every case must end in
// bounded time with the expected exit code, hand-off, start of the runtime,
// and no other change in the install folder.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/e2e/harness.h"

namespace veltrix::e2e {
namespace {

using namespace std::chrono_literals;

enum class Only { Both, Native, Windows };

// What a case leads to.
struct Expected {
  std::string commandText;
  int exitCode = 0;
  std::optional<std::string> handOff;  // the bytes of a.tmp; none: no such file
  bool started = true;
  std::string workingFolder;  // where the runtime starts; empty: the install folder
  std::string skip;           // a reason not to run the case here
  bool privateRoot = false;   // run behind a mount namespace, which may be refused (exit 99)
};

Expected Starts(std::string commandText, std::optional<std::string> handOff = std::nullopt) {
  Expected expected;
  expected.commandText = std::move(commandText);
  expected.handOff = std::move(handOff);
  return expected;
}

Expected FailsAndStartsNothing(std::string commandText) {
  Expected expected = Starts(std::move(commandText));
  expected.exitCode = 1;
  expected.started = false;
  return expected;
}

Expected Skip(std::string reason) {
  Expected expected;
  expected.skip = std::move(reason);
  return expected;
}

struct Case {
  std::string name;
  Only only = Only::Both;
  // Lays out what the case needs; answers the command text and the outcome.
  std::function<Expected(Install&)> arrange;
  bool withRuntime = true;
  std::string folderName = "Veltrix";
};

fs::path Document(const Install& install, const std::string& name, std::string_view bytes = "scene") {
  const fs::path path = install.scratch() / fs::u8path(name);
  WriteFile(path, bytes);
  return path;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

bool Immutable(const fs::path& path) {
  return std::system(("chattr +i '" + path.string() + "' 2>/dev/null").c_str()) == 0;
}

// Native: the install folder becomes "/" of a private overlay root, so every
// write the launcher makes at "/" lands in the install folder.
Expected AtNativeRoot(Install& install, Expected expected) {
  const fs::path upper = install.folder();
  const fs::path work = install.root() / "overlay-work";
  const fs::path merged = install.root() / "overlay-root";
  fs::create_directories(work);
  fs::create_directories(merged);
  // /lib is a link to usr/lib on the host: the runtime goes where it resolves.
  fs::create_directories(upper / "usr/lib/jre/bin");
  fs::copy_file(install.target().standin, upper / "usr/lib/jre/bin/javaw.exe");
  const std::string script =
      "mount -t overlay overlay -o \"lowerdir=/,upperdir=$2,workdir=$3\" \"$1\" || exit 99\n"
      "mount --bind \"$4\" \"$1$4\" && mount -t proc proc \"$1/proc\" || exit 99\n"
      "root=$1 cwd=$4; shift 4\n"
      "exec chroot \"$root\" /bin/sh -c 'cd \"$0\" && exec \"$@\"' \"$cwd\" \"$@\"\n";
  install.LaunchAs("/" + install.target().launcher.filename().string(),
                   {"unshare", "--mount", "--fork", "sh", "-c", script, "sh", merged.string(), upper.string(),
                    work.string(), install.scratch().string()});
  expected.workingFolder = "/";
  expected.privateRoot = true;
  return expected;
}

// Windows: a drive letter of the prefix points at the install folder.
Expected AtDriveRoot(Install& install, Expected expected) {
  const fs::path drive = WinePrefix() / "dosdevices/v:";
  fs::remove(drive);
  fs::create_directory_symlink(install.folder(), drive);
  install.AtCleanup([drive] { fs::remove(drive); });
  install.LaunchAs("V:\\" + install.target().launcher.filename().string());
  expected.workingFolder = "V:\\";
  return expected;
}

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases{
      // Command text.
      {"Empty", Only::Both, [](Install&) { return Starts(""); }},
      {"OnlyBlanks", Only::Both, [](Install&) { return Starts("    "); }},
      {"OnlyDoubleQuotes", Only::Both, [](Install&) { return Starts("\"\"\"\"\"\""); }},
      {"ThirtyTwoThousandCharacters", Only::Both,
       [](Install&) { return Starts(std::string(32000, 'x')); }},
      {"ThirtyTwoThousandCharactersNamingADocument", Only::Both,
       [](Install& install) {
         // A path made long by "." steps still names the document.
         const fs::path doc = Document(install, "doc.dat");
         std::string text = install.LauncherPath(install.scratch());
         const std::string step = install.target().windows ? "\\." : "/.";
         while (text.size() < 32000 - 20) text += step;
         text += install.target().windows ? "\\doc.dat" : "/doc.dat";
         // POSIX resolves no path longer than PATH_MAX, so there it names nothing.
         if (!install.target().windows) return Starts(Quoted(text));
         return Starts(Quoted(text), text + "\r\n");
       }},
      {"PathWithALineFeed", Only::Both,
       [](Install& install) {
         const std::string doc = install.LauncherPath(Document(install, "doc.dat"));
         return Starts(Quoted(doc + "\n"));
       }},
      {"PathWithACarriageReturnBeforeTheName", Only::Both,
       [](Install& install) {
         Document(install, "doc.dat");
         return Starts(Quoted(install.LauncherPath(install.scratch()) + "\r\\doc.dat"));
       }},
      {"DocumentNamedWithALineFeed", Only::Native,
       [](Install& install) {
         // Such a name cannot go into a one-line hand-off as itself.
         return Starts(Quoted(Document(install, "two\nlines.dat").string()));
       }},
      {"InvalidUtf8", Only::Native,
       [](Install& install) {
         const fs::path doc = Document(install, "bad\xff\xfe name.dat");
         return Starts(Quoted(doc.string()), doc.string() + "\r\n");
       }},
      {"DevNull", Only::Native, [](Install&) { return Starts("/dev/null"); }},
      {"DevZero", Only::Native, [](Install&) { return Starts("/dev/zero"); }},
      {"Fifo", Only::Native,
       [](Install& install) {
         const fs::path fifo = install.scratch() / "fifo";
         ::mkfifo(fifo.c_str(), 0600);
         return Starts(fifo.string());
       }},
      {"Nul", Only::Windows, [](Install&) { return Starts("NUL"); }},
      {"Con", Only::Windows, [](Install&) { return Starts("CON"); }},
      {"Com1", Only::Windows, [](Install&) { return Starts("COM1"); }},
      {"DeviceNameWithAFolderAndExtension", Only::Windows,
       [](Install& install) { return Starts(install.LauncherPath(install.scratch()) + "\\nul.dat"); }},
      {"Pipe", Only::Windows, [](Install&) { return Starts("\\\\.\\pipe\\x"); }},
      {"Folder", Only::Both,
       [](Install& install) { return Starts(Quoted(install.LauncherPath(install.scratch()))); }},
      {"UncPath", Only::Windows, [](Install&) { return Starts("\\\\nosuchhost\\share\\doc.dat"); }},
      {"ExtendedLengthPath", Only::Windows,
       [](Install& install) {
         const std::string doc = "\\\\?\\" + install.LauncherPath(Document(install, "doc.dat"));
         return Starts(Quoted(doc), doc + "\r\n");
       }},
      {"PathOverTwoHundredSixtyCharacters", Only::Both,
       [](Install& install) {
         std::string name;
         for (char c = 'a'; c < 'g'; ++c) name += std::string(50, c) + "/";
         const std::string doc = install.LauncherPath(Document(install, name + "doc.dat"));
         return Starts(Quoted(doc), doc + "\r\n");
       }},

      // Install folder.
      {"ReadOnlyInstallFolderWithoutADocument", Only::Both,
       [](Install& install) {
         if (!Immutable(install.folder())) return Skip("chattr +i is not possible here");
         return Starts("");
       }},
      {"ReadOnlyInstallFolderWithADocument", Only::Both,
       [](Install& install) {
         const std::string doc = install.LauncherPath(Document(install, "doc.dat"));
         if (!Immutable(install.folder())) return Skip("chattr +i is not possible here");
         return FailsAndStartsNothing(Quoted(doc));
       }},
      {"ReadOnlyInstallFolderWithAStaleHandOff", Only::Both,
       [](Install& install) {
         // The stale file cannot be removed, but it can be written over.
         WriteFile(install.HandOff(), "C:\\old.dat\r\n");
         const std::string doc = install.LauncherPath(Document(install, "doc.dat"));
         if (!Immutable(install.folder())) return Skip("chattr +i is not possible here");
         return Starts(Quoted(doc), doc + "\r\n");
       }},
      {"HandOffIsAFolder", Only::Both,
       [](Install& install) {
         fs::create_directories(install.HandOff() / "inside");
         return FailsAndStartsNothing(Quoted(install.LauncherPath(Document(install, "doc.dat"))));
       }},
      {"InstallFolderIsTheRoot", Only::Native,
       [](Install& install) {
         const std::string doc = Document(install, "doc.dat").string();
         return AtNativeRoot(install, Starts(Quoted(doc), doc + "\r\n"));
       },
       /*withRuntime=*/false},
      {"InstallFolderIsADriveRoot", Only::Windows,
       [](Install& install) {
         const std::string doc = install.LauncherPath(Document(install, "doc.dat"));
         return AtDriveRoot(install, Starts(Quoted(doc), doc + "\r\n"));
       }},
      {"InstallFolderReachedThroughALink", Only::Both,
       [](Install& install) {
         const fs::path link = install.root() / "link";
         fs::create_directory_symlink(install.folder(), link);
         const std::string exe = install.target().launcher.filename().string();
         install.LaunchAs(install.LauncherPath(link / exe));
         const std::string doc = install.LauncherPath(Document(install, "doc.dat"));
         // The native stand-in finds its folder through the resolved executable.
         Expected expected = Starts(Quoted(doc), doc + "\r\n");
         expected.workingFolder = install.LauncherPath(install.target().windows ? link : install.folder());
         return expected;
       }},
      {"InstallFolderWithBlanksAndNonAscii", Only::Both,
       [](Install& install) {
         const std::string doc = install.LauncherPath(Document(install, "doc one.dat"));
         return Starts(Quoted(doc), doc + "\r\n");
       },
       true, "Veltrix \xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xce\xa9"},
  };
  return cases;
}

using Param = std::tuple<std::string, Case>;

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Long texts shortened for failure messages.
std::string Brief(const std::optional<std::string>& text) {
  if (!text) return "(none)";
  if (text->size() <= 200) return "\"" + *text + "\"";
  return "\"" + text->substr(0, 100) + "...\" (" + std::to_string(text->size()) + " bytes)";
}

class BadInput : public ::testing::TestWithParam<Param> {};

// The working folder and arguments the stand-in runtime recorded.
void ExpectStartedIn(const Install& install, const std::string& folder, const std::string& record) {
  EXPECT_NE(record.find("cwd=" + folder + "\n"), std::string::npos) << record;
  if (install.target().windows) {
    EXPECT_NE(record.find(" -cp lib\\jre\\lib\\jvm.lib VELTRIX3 \n"), std::string::npos) << record;
  } else {
    EXPECT_NE(record.find("arg=-cp\narg=lib\\jre\\lib\\jvm.lib\narg=VELTRIX3\n"), std::string::npos) << record;
  }
}

TEST_P(BadInput, EndsAsExpectedAndChangesNothingElse) {
  const auto& [targetName, c] = GetParam();
  const auto target = FindTarget(targetName);
  if (!target) GTEST_SKIP() << "the " << targetName << " build is not there";
  Install install(*target, c.withRuntime, c.folderName);
  const Expected expected = c.arrange(install);
  if (!expected.skip.empty()) GTEST_SKIP() << expected.skip;

  Snapshot before = TakeSnapshot(install.folder());
  const Outcome outcome = install.Launch(expected.commandText, {}, target->windows ? 60s : 10s);
  ASSERT_FALSE(outcome.timedOut) << "the launcher hung";
  if (expected.privateRoot && outcome.exitCode == 99) {
    GTEST_SKIP() << "no private mount namespace here: " << outcome.errorOutput;
  }
  EXPECT_EQ(outcome.exitCode, expected.exitCode) << outcome.errorOutput;
  const auto handOff = ReadFile(install.HandOff());
  EXPECT_TRUE(handOff == expected.handOff) << "hand-off " << Brief(handOff) << ", expected " << Brief(expected.handOff);

  const auto record = install.RuntimeRecord(expected.started ? 10000ms : 1500ms);
  EXPECT_EQ(record.has_value(), expected.started);
  if (record && expected.started) {
    ExpectStartedIn(install,
                    expected.workingFolder.empty() ? install.LauncherPath(install.folder()) : expected.workingFolder,
                    *record);
  }

  // The hand-off is checked above; nothing else may have changed.
  Snapshot after = TakeSnapshot(install.folder());
  before.erase("a.tmp");
  after.erase("a.tmp");
  EXPECT_EQ(before, after) << Differences(before, after);
}

std::vector<Param> AllParams() {
  std::vector<Param> params;
  for (const char* target : {"native", "windows"}) {
    for (const Case& c : Cases()) {
      if ((c.only == Only::Native && std::string(target) == "windows") ||
          (c.only == Only::Windows && std::string(target) == "native")) {
        continue;
      }
      params.emplace_back(target, c);
    }
  }
  return params;
}

INSTANTIATE_TEST_SUITE_P(Cases, BadInput, ::testing::ValuesIn(AllParams()), [](const auto& info) {
  return std::get<0>(info.param) + "_" + std::get<1>(info.param).name;
});

}  // namespace
}  // namespace veltrix::e2e

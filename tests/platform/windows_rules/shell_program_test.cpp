// What the shell is handed to start the runtime, for names the shell would
// refuse or expand, on volumes with and without 8.3 names.

#include <gtest/gtest.h>

#include <map>

#include "platform/windows_rules/shell_program.h"

namespace veltrix {
namespace {

using platform::kShellLongestFolder;
using platform::kShellLongestPath;

constexpr std::string_view kRuntime = "\\lib\\jre\\bin\\javaw.exe";

// A folder name of exactly `units` UTF-16 units, below C:\ (3 of them).
std::string FolderOf(std::size_t units, std::string_view piece = "x") {
  std::string folder = "C:\\";
  for (std::size_t n = 3; n < units; ++n) folder += piece;
  return folder;
}
std::string RuntimeIn(const std::string& folder) { return folder + std::string(kRuntime); }

const std::string kFits = FolderOf(kShellLongestPath - kRuntime.size());  // the runtime just fits
const std::string kFolderTooLong = FolderOf(kShellLongestFolder + 1);
const std::string kShortFolder = "C:\\VELTRI~1";

struct Case {
  std::string name;
  std::string program;
  std::string folder;
  std::map<std::string, std::string> shortForms;  // what the volume names by 8.3; absent: no 8.3 name
  std::optional<std::string> file;                // none: no form the shell takes
  std::optional<std::string> startIn;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::vector<Case> Cases() {
  const std::string percent = "C:\\%TEMP%";
  const std::string longPercent = FolderOf(kShellLongestPath - kRuntime.size() + 1) + "%TEMP%";
  return {
      {"APlainProgramAsItStands", RuntimeIn("C:\\Veltrix"), "C:\\Veltrix",
       {{RuntimeIn("C:\\Veltrix"), RuntimeIn(kShortFolder)}}, Quoted(RuntimeIn("C:\\Veltrix")), std::nullopt},
      {"AtTheLimitAsItStands", RuntimeIn(kFits), kFits, {}, Quoted(RuntimeIn(kFits)), std::nullopt},
      // Measured in UTF-16 units, not in bytes: "é" is two bytes and one unit.
      {"NonAsciiCountedInUtf16Units", RuntimeIn(FolderOf(kShellLongestPath - kRuntime.size(), "\xc3\xa9")),
       FolderOf(kShellLongestPath - kRuntime.size(), "\xc3\xa9"), {},
       Quoted(RuntimeIn(FolderOf(kShellLongestPath - kRuntime.size(), "\xc3\xa9"))), std::nullopt},
      // U+1F600 takes two units: one past the limit.
      {"SupplementaryCharacterCountsTwice",
       RuntimeIn(FolderOf(kShellLongestPath - kRuntime.size() - 1) + "\xf0\x9f\x98\x80"),
       FolderOf(kShellLongestPath - kRuntime.size() - 1) + "\xf0\x9f\x98\x80", {}, std::nullopt, std::nullopt},
      // A lone surrogate, as a Windows name may hold it, is one unit in three bytes.
      {"LoneSurrogateCountsOnce", RuntimeIn(FolderOf(kShellLongestPath - kRuntime.size(), "\xed\xa0\x80")),
       FolderOf(kShellLongestPath - kRuntime.size(), "\xed\xa0\x80"), {},
       Quoted(RuntimeIn(FolderOf(kShellLongestPath - kRuntime.size(), "\xed\xa0\x80"))), std::nullopt},

      // %NAME% in the folder's name: a form without "%".
      {"PercentNameByItsShortForm", RuntimeIn("C:\\Veltrix %TEMP% build"), "C:\\Veltrix %TEMP% build",
       {{RuntimeIn("C:\\Veltrix %TEMP% build"), RuntimeIn(kShortFolder)}}, Quoted(RuntimeIn(kShortFolder)),
       std::nullopt},
      // "%TEMP%" is a valid 8.3 name, so it is its own short form.
      {"PercentNameRelativeWhenTheShortFormKeepsIt", RuntimeIn(percent), percent,
       {{RuntimeIn(percent), RuntimeIn(percent)}}, Quoted(std::string(kRuntime.substr(1))), std::nullopt},
      {"PercentNameRelativeWithoutShortNames", RuntimeIn(percent), percent, {},
       Quoted(std::string(kRuntime.substr(1))), std::nullopt},
      // No other form: as it stands, which the request asks the shell not to expand.
      {"PercentNameOutsideTheFolderAsItStands", RuntimeIn(percent), "D:\\elsewhere", {}, Quoted(RuntimeIn(percent)),
       std::nullopt},
      {"PercentNameBelowTheFolderAsItStands", "C:\\Veltrix\\%TEMP%\\javaw.exe", "C:\\Veltrix", {},
       Quoted("C:\\Veltrix\\%TEMP%\\javaw.exe"), std::nullopt},
      {"PercentNameTooLongToResolveRelatively", RuntimeIn(longPercent), longPercent, {}, std::nullopt, std::nullopt},

      // Longer than the shell takes: the 8.3 form, or nothing.
      {"OnePastTheLimitByItsShortForm", RuntimeIn(kFits + "x"), kFits + "x",
       {{RuntimeIn(kFits + "x"), RuntimeIn(kShortFolder)}}, Quoted(RuntimeIn(kShortFolder)), std::nullopt},
      {"TooLongWithoutShortNames", RuntimeIn(kFits + "x"), kFits + "x", {}, std::nullopt, std::nullopt},
      {"TooLongWithAShortFormStillTooLong", RuntimeIn(kFits + "x"), kFits + "x",
       {{RuntimeIn(kFits + "x"), RuntimeIn(kFits + "y")}}, std::nullopt, std::nullopt},
      {"AFolderAtItsLimitIsStartedInAsItStands", RuntimeIn(FolderOf(kShellLongestFolder)),
       FolderOf(kShellLongestFolder), {{RuntimeIn(FolderOf(kShellLongestFolder)), RuntimeIn(kShortFolder)}},
       Quoted(RuntimeIn(kShortFolder)), std::nullopt},
      {"AFolderTooLongIsStartedInByItsShortForm", RuntimeIn(kFolderTooLong), kFolderTooLong,
       {{RuntimeIn(kFolderTooLong), RuntimeIn(kShortFolder)}, {kFolderTooLong, kShortFolder}},
       Quoted(RuntimeIn(kShortFolder)), kShortFolder},
      {"AFolderTooLongResolvesRelativelyInItsShortForm", RuntimeIn(kFolderTooLong + "%TEMP%"),
       kFolderTooLong + "%TEMP%", {{kFolderTooLong + "%TEMP%", kShortFolder}},
       Quoted(std::string(kRuntime.substr(1))), kShortFolder},
      {"AFolderTooLongWithoutShortNames", RuntimeIn(kFolderTooLong), kFolderTooLong,
       {{RuntimeIn(kFolderTooLong), RuntimeIn(kShortFolder)}}, std::nullopt, std::nullopt},
      {"AFolderTooLongWithAShortFormStillTooLong", RuntimeIn(kFolderTooLong), kFolderTooLong,
       {{RuntimeIn(kFolderTooLong), RuntimeIn(kShortFolder)}, {kFolderTooLong, kFolderTooLong + "y"}},
       std::nullopt, std::nullopt},
  };
}

class ShellProgramFor : public ::testing::TestWithParam<Case> {};

TEST_P(ShellProgramFor, HandsTheShellAFormItTakesAsItIs) {
  const Case& c = GetParam();
  const auto chosen = platform::ShellProgramFor(c.program, c.folder, [&c](const std::string& path) {
    const auto found = c.shortForms.find(path);
    return found == c.shortForms.end() ? std::nullopt : std::optional<std::string>(found->second);
  });
  ASSERT_EQ(chosen.has_value(), c.file.has_value()) << (chosen ? chosen->file : "");
  if (!chosen) return;
  EXPECT_EQ(chosen->file, *c.file);
  EXPECT_EQ(chosen->folder, c.startIn);
}

INSTANTIATE_TEST_SUITE_P(Cases, ShellProgramFor, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

TEST(ShellProgramFor, AsksForNoShortFormWhenTheNamesAsTheyStandWillDo) {
  const auto chosen = platform::ShellProgramFor(RuntimeIn("C:\\Veltrix"), "C:\\Veltrix", [](const std::string& path) {
    ADD_FAILURE() << "asked for the short form of " << path;
    return std::optional<std::string>();
  });
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->file, Quoted(RuntimeIn("C:\\Veltrix")));
}

}  // namespace
}  // namespace veltrix

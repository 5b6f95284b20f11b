/*
 * Checks how configuration text is rewritten so that a line holding the renderer's name becomes
 * exactly the line R. One table of cases feeds the first three tests: the text whole, cut into
 * pieces at different offsets, and placed at shifted addresses, with one expected result for them
 * all. Two further tests build or pick texts far larger than a piece. A result is either the new
 * text or nothing, where nothing means that the file must not be written. The last tests cover how
 * R itself is made from the renderer's home folder, or refused.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "environment/configuration.h"
#include "environment/renderer_lines.h"
#include "tests/support/renderer_rule.h"
#include "tests/support/support.h"

namespace veltrix {
namespace {

using namespace std::string_literals;
using test::RewriteLines;
using test::RewriteLinesByRule;
using test::RewrittenLines;

// It must equal what RendererLineFor gives for "C:\Program Files\POV-Ray", which a test below
// compares with it. It contains the searched name itself, so an exact line is also a match and has
// to be told apart by comparing the whole line.
const std::string R = "C:\\Program Files\\POV-Ray\\bin\\pvengine.exe";

// The lead bytes of a code page, as GetCPInfoEx gives their ranges.
LeadBytes Leads(std::initializer_list<std::pair<unsigned, unsigned>> ranges) {
  LeadBytes leads;
  for (const auto& [first, last] : ranges) {
    // Both ends of a range belong to it: 0x81 to 0x9F sets 31 values. The counter is wider than a
    // byte, so a range ending at 0xFF would still end the loop.
    for (unsigned b = first; b <= last; ++b) leads.set(b);
  }
  return leads;
}
// The gap from 0xA0 to 0xDF matters: 0xA6 is a character of its own here but a lead byte in k936,
// so "\xA6pvengine.exe" holds the name in one code page and not in the other.
const LeadBytes k932 = Leads({{0x81, 0x9F}, {0xE0, 0xFC}});
const LeadBytes k936 = Leads({{0x81, 0xFE}});  // 949 and 950 alike

struct Case {
  const char* name;
  std::string input;
  // Differs from an empty or unchanged text: comparing with nullopt checks the decision not to
  // write.
  std::optional<std::string> written;  // nothing: the file is left alone
  LeadBytes leads = {};                // of the file's code page
};

// The parentheses choose the constructor that takes a count and a character; braces would prefer a
// list of characters.
std::string Long(char c, std::size_t n) { return std::string(n, c); }
// Put beside a line that must be carried over. Without a line to replace the file would be left
// alone, and the result could not show whether the other line was kept.
const std::string kStale = "D:\\old\\pvengine.exe\r\n";

// The multi-megabyte case has to stay last, because LongLinesAcrossManyPieces takes it with
// back().
const std::vector<Case>& Cases() {
  // Expected texts follow three steps: end each line with CR LF, put R for the matching lines, add
  // one empty line. So "a\r\n\nD:\\pvengine.exe" is the lines "a", "" and the match, and gives a,
  // an empty line, R and the added empty line. LF followed by CR counts as two line ends. Literals
  // holding NUL need the s suffix, since a plain literal would be cut at the first NUL.
  static const std::vector<Case> cases = {
      {"DifferingLineReplacedOthersKeptOneEmptyLineAdded", "a=1\r\nD:\\old\\bin\\pvengine.exe\r\nb=2\r\n",
       "a=1\r\n" + R + "\r\nb=2\r\n\r\n"},
      {"RunAgainChangesNothing", "a=1\r\n" + R + "\r\nb=2\r\n\r\n", std::nullopt},
      {"UpperCaseNameIsNoRendererLine", "X=D:\\PVENGINE.EXE\r\n", std::nullopt},
      {"UpperCaseCarriedBesideAReplacedLine", "X=D:\\PVENGINE.EXE\r\nD:\\pvengine.exe\r\n",
       "X=D:\\PVENGINE.EXE\r\n" + R + "\r\n\r\n"},
      {"LineWithMoreThanThePathBecomesTheBarePath", "Renderer = \"D:\\x\\pvengine.exe\" /quiet\r\nz\r\n",
       R + "\r\nz\r\n\r\n"},
      {"DifferingLineBeforeExactOneLeavesTheFileAlone", "D:\\old\\pvengine.exe\r\n" + R + "\r\n", std::nullopt},
      {"ExactLineBeforeDifferingOneLeavesTheFileAlone", R + "\r\nD:\\old\\pvengine.exe\r\n", std::nullopt},
      {"NoRendererLineLeavesTheFileAlone", "a\r\nb\n\rc", std::nullopt},
      {"EmptyText", "", std::nullopt},
      {"EveryDifferingLineIsReplaced", "pvengine.exe\r\npvengine.exe\nx\r\nE:\\pvengine.exe.bak\r\n",
       R + "\r\n" + R + "\r\nx\r\n" + R + "\r\n\r\n"},
      {"NearMissesOfTheExactLineDiffer", R + " \r\n" + "c" + R.substr(1) + "\r\n",
       R + "\r\n" + R + "\r\n\r\n"},
      {"MixedLineEndsAllBecomeCrLf", "a\rb\nc\r\n\r\rD:\\pvengine.exe\n\n\re",
       "a\r\nb\r\nc\r\n\r\n\r\n" + R + "\r\n\r\n\r\ne\r\n\r\n"},
      {"CrLfThenAnEmptyLineEndedByLf", "a\r\n\nD:\\pvengine.exe", "a\r\n\r\n" + R + "\r\n\r\n"},
      {"LfOnlyFileKeepsItsLines", "x=1\ny=D:\\old\\pvengine.exe\nz=2\n", "x=1\r\n" + R + "\r\nz=2\r\n\r\n"},
      {"ExactLineEndedByLoneLf", "a\n" + R + "\n", std::nullopt},
      {"ExactLineAsLastLineWithoutEnd", "D:\\pvengine.exe\r\n" + R, std::nullopt},
      {"RendererLineAsLastLineWithoutEnd", "a\r\nD:\\pvengine.exe", "a\r\n" + R + "\r\n\r\n"},
      {"LastLineWithoutEndGetsOne", "D:\\pvengine.exe\r\nlast", R + "\r\nlast\r\n\r\n"},
      {"NulAndCodePageBytesCarriedAsTheyStand", "a\0b\r\n\xE9t\xE9\r\nD:\\pvengine.exe\0\r\n\0"s,
       "a\0b\r\n\xE9t\xE9\r\n"s + R + "\r\n\0\r\n\r\n"s},
      {"TheTargetsWithTheHighBitSetAreOtherBytes",
       "a=\x8D\x8A\xF0vengine.exe\x8D\x8A\r\nD:\\pvengine.exe\xF0\n",
       "a=\x8D\x8A\xF0vengine.exe\x8D\x8A\r\n" + R + "\r\n\r\n"},
      {"NulInsideTheExactLineMakesItDiffer", R + "\0\r\n"s, R + "\r\n\r\n"},
      {"ManyChanges", "a\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk\nl\nm\nD:\\pvengine.exe\nn\no\np\nq\r\nr",
       "a\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng\r\nh\r\ni\r\nj\r\nk\r\nl\r\nm\r\n" + R +
           "\r\nn\r\no\r\np\r\nq\r\nr\r\n\r\n"},

      // Code pages of double-byte characters: the name counts where it begins
      // a character. "\x83p" is one character in 932, U+30D1.
      {"SecondByteOfACharacterIsNoName", "name=\x83pvengine.exe\r\n" + kStale,
       "name=\x83pvengine.exe\r\n" + R + "\r\n\r\n", k932},
      {"NameAfterATwoByteCharacter", "x=\x83\x40pvengine.exe\r\n", R + "\r\n\r\n", k932},
      {"LeadBytesAsSecondBytesPairUp", "\x88\x9F\x88\x9Fpvengine.exe\r\n", R + "\r\n\r\n", k932},
      {"AnOddRunOfLeadBytesTakesTheName", "\x88\x9F\x88pvengine.exe\r\n" + kStale,
       "\x88\x9F\x88pvengine.exe\r\n" + R + "\r\n\r\n", k932},
      {"ALineEndEndsACharacterLeftOpen", "a\x83\r\npvengine.exe\n\x83\npvengine.exe",
       "a\x83\r\n" + R + "\r\n\x83\r\n" + R + "\r\n\r\n", k932},
      {"ASingleByteCharacterIsNoLeadByte", "\xA6pvengine.exe\r\n", R + "\r\n\r\n", k932},
      {"WhatIsALeadByteDependsOnTheCodePage", "\xA6pvengine.exe\r\n" + kStale,
       "\xA6pvengine.exe\r\n" + R + "\r\n\r\n", k936},
      {"ALaterMatchOnTheLineStillCounts", "\x83pvengine.exe \x83\x83pvengine.exe\r\n", R + "\r\n\r\n", k932},
      {"SecondBytesThatArePAcrossWords", "\x83p\x83p\x83p\x83p\x83p\x83p\x83pvengine.exe\x83pvengine.exe\r\n" + kStale,
       "\x83p\x83p\x83p\x83p\x83p\x83p\x83pvengine.exe\x83pvengine.exe\r\n" + R + "\r\n\r\n", k932},
      {"LeadBytesBesideLineEnds", "\x88\x9F\x88\r\x88\n\x88\x88\r\npvengine.exe\x88\r\n",
       "\x88\x9F\x88\r\n\x88\r\n\x88\x88\r\n" + R + "\r\n\r\n", k932},
      {"WithoutLeadBytesEveryMatchCounts", "name=\x83pvengine.exe\r\n", R + "\r\n\r\n"},
      {"VeryLongLinesCarriedAndReplaced",
       Long('a', 3'000'000) + "\r\n" + Long('b', 2'000'000) + "pvengine.exe\r\n" + Long('c', 1'500'000),
       Long('a', 3'000'000) + "\r\n" + R + "\r\n" + Long('c', 1'500'000) + "\r\n\r\n"},
  };
  return cases;
}

// Folds the decision and the text into one value, so that a single comparison checks both. The
// text of a result that is not to be written is ignored.
std::optional<std::string> Written(const RewrittenLines& result) {
  return result.write ? std::optional(result.text) : std::nullopt;
}

// The same text cut into the given pieces, for the decision and the writing alike.
std::optional<std::string> InPieces(std::string_view text, const std::vector<std::size_t>& cuts,
                                    const LeadBytes& leads = {}) {
  // Cuts are offsets into the text, in rising order where there are several.
  return Written(RewriteLines(text, R, leads, cuts));
}

TEST(RewriteLines, TableOfCases) {
  for (const Case& c : Cases()) {
    // The table is checked against two implementations. If both disagree with an entry, the entry
    // itself is the first suspect; if one does, that implementation is.
    EXPECT_EQ(Written(RewriteLines(c.input, R, c.leads)), c.written) << c.name;
    EXPECT_EQ(Written(RewriteLinesByRule(c.input, R, c.leads)), c.written) << c.name << " (the rule written plainly)";
  }
}

// Every cut of the short cases, including inside CR LF and inside the
// renderer's name, and runs of one-byte pieces.
TEST(RewriteLines, PiecesGiveTheSameResultWhereverTheTextIsCut) {
  for (const Case& c : Cases()) {
    // The work grows with the square of the length, as a text of n bytes is rewritten n + 1 times.
    // The last case has 6,500,016 bytes and gets its own test with few cuts.
    if (c.input.size() > 200) continue;
    // Offsets 0 and size are included, so a cut that leaves nothing on one side is tried too.
    for (std::size_t cut = 0; cut <= c.input.size(); ++cut) {
      EXPECT_EQ(InPieces(c.input, {cut}, c.leads), c.written) << c.name << " cut at " << cut;
    }
    std::vector<std::size_t> everyByte;
    // Starts at 1, so n bytes get n - 1 cuts and thus n pieces. An empty text gets no cuts.
    for (std::size_t i = 1; i < c.input.size(); ++i) everyByte.push_back(i);
    EXPECT_EQ(InPieces(c.input, everyByte, c.leads), c.written) << c.name << " in one-byte pieces";
  }
}

// The scanner's search reads a word at a time from aligned addresses: pieces
// that begin anywhere within a word, cut anywhere.
TEST(RewriteLines, PiecesAtEveryAlignment) {
  for (const Case& c : Cases()) {
    if (c.input.size() > 200) continue;
    // With 8-byte words the shifts run from 1 to 15, which passes through each offset within a
    // word and on into the next one.
    for (std::size_t shift = 1; shift < 2 * sizeof(std::uintptr_t); ++shift) {
      EXPECT_EQ(Written(RewriteLines(c.input, R, c.leads, {}, shift)), c.written) << c.name << " shifted by " << shift;
      // Cuts at the two ends are left out here; the test above has them.
      for (std::size_t cut = 1; cut < c.input.size(); ++cut) {
        EXPECT_EQ(Written(RewriteLines(c.input, R, c.leads, {cut}, shift)), c.written)
            << c.name << " cut at " << cut << ", shifted by " << shift;
      }
    }
  }
}

TEST(RewriteLines, LongLinesAcrossManyPieces) {
  const Case& c = Cases().back();
  for (std::size_t size : {4096u, 65536u, 1u << 20}) {
    std::vector<std::size_t> cuts;
    // With pieces of 1,048,576 bytes the 6,500,016 bytes get 6 cuts, the last piece being shorter.
    // With 4096 they get 1586, so one line spans hundreds of pieces.
    for (std::size_t at = size; at < c.input.size(); at += size) cuts.push_back(at);
    EXPECT_EQ(InPieces(c.input, cuts), c.written) << "pieces of " << size;
  }
}

// A run of lead bytes longer than any piece decides whether the name after it
// begins a character, wherever the pieces end.
TEST(RewriteLines, LongRunsOfLeadBytesAcrossManyPieces) {
  // One even and one odd length. 1,000,000 lead bytes pair up into 500,000 characters and the name
  // after them counts; with one more, the last 0x88 takes the "p" as its second byte.
  for (const std::size_t run : {std::size_t{1'000'000}, std::size_t{1'000'001}}) {
    const std::string line = "k=" + Long('\x88', run) + "pvengine.exe";
    const std::string text = line + "\r\n" + kStale;
    // The even run makes the first line a renderer line, replaced by R; the odd run leaves it as
    // it was. The stale line after it is replaced in both cases, so there is a written text to
    // compare.
    const std::string kept = run % 2 == 0 ? R : line;
    const std::string written = kept + "\r\n" + R + "\r\n\r\n";
    EXPECT_EQ(Written(RewriteLines(text, R, k932)), written) << run;
    // The run begins at offset 2. Pieces of 4096 end between two characters of the run, as 4096 -
    // 2 is even, while 4095 gives 4093 and then 8188, so that every second cut there splits a
    // character. 65537 alternates likewise.
    for (std::size_t size : {4095u, 4096u, 65537u}) {
      std::vector<std::size_t> cuts;
      for (std::size_t at = size; at < text.size(); at += size) cuts.push_back(at);
      EXPECT_EQ(InPieces(text, cuts, k932), written) << run << " in pieces of " << size;
    }
  }
}

// Whether a line is the renderer line is a matter of its bytes alone.
TEST(RewriteLines, TheExactLineInADoubleByteCodePageIsTheSameBytes) {
  const std::string line = "C:\\\x83\x5C\\bin\\pvengine.exe";  // U+30BD, whose second byte is a backslash
  // The exact line is tried after an ordinary line and after a stale one. In both texts it is
  // enough to leave the file alone.
  for (const std::string& text : {"a\r\n" + line + "\r\n", kStale + line + "\r\n"}) {
    EXPECT_FALSE(RewriteLines(text, line, k932).write);
  }
  // Here 0x83 0x5C is one character, so the "p" begins the next one and the line is replaced.
  EXPECT_EQ(Written(RewriteLines("\x83\x5Cpvengine.exe\r\n", line, k932)), line + "\r\n\r\n");
}

TEST(RendererLineFor, FolderWithAndWithoutTrailingSeparator) {
  // The separator before "bin" is added only where the folder does not end in one, so both
  // spellings give the same bytes.
  EXPECT_EQ(RendererLineFor("C:\\Program Files\\POV-Ray"), R);
  EXPECT_EQ(RendererLineFor("C:\\Program Files\\POV-Ray\\"), R);
}

TEST(RendererLineFor, EmptyOrControlCharactersGiveNoLine) {
  // A CR or LF in the folder would split the renderer line in two. The last entry is U+0085 in
  // UTF-8, a control character beyond ASCII, so a check for bytes below 0x20 alone would miss it.
  for (const std::string& home : {""s, "C:\\POV\rRay"s, "C:\\POV\nRay"s, "C:\\POV\0Ray"s, "\tC:\\POV"s,
                                 "C:\\POV\x7F"s, "C:\\POV\xC2\x85"s}) {
    EXPECT_EQ(RendererLineFor(home), std::nullopt) << home;
  }
}

// Windows-1252 under Wine, as tools/wine-run sets its locale; UTF-8, which
// holds every character, on POSIX.
TEST(RendererLineFor, CharactersTheCodePageCannotHoldGiveNoLine) {
  const std::string han = "C:\\\xE4\xB8\xAD";  // U+4E2D
  const std::string accented = "C:\\Caf\xC3\xA9";  // "Café"
  // The home folder comes in as UTF-8 and the line goes out in the code page: the two bytes C3 A9
  // become the single byte E9 in Windows-1252. The backslashes before "bin" stay backslashes on
  // POSIX too.
  if (test::Separator() == '\\') {
    EXPECT_EQ(RendererLineFor(han), std::nullopt);
    EXPECT_EQ(RendererLineFor(accented), "C:\\Caf\xE9\\bin\\pvengine.exe");
  } else {
    EXPECT_EQ(RendererLineFor(han), han + "\\bin\\pvengine.exe");
    EXPECT_EQ(RendererLineFor(accented), accented + "\\bin\\pvengine.exe");
  }
}

}  // namespace
}  // namespace veltrix

// Names at the Win32 edge: what the system gives comes back to it as the same
// code units, a lone surrogate included, and has no form in the ANSI code
// page when it holds one. Wine keeps names as the host's UTF-8, so no file
// there can be named with a lone surrogate; a file whose name differs from
// such a name only in U+FFFD there must never be taken for it.

#include <gtest/gtest.h>

#include <string>

#include "platform/code_page.h"
#include "platform/names.h"
#include "platform/windows/text.h"
#include "tests/support/support.h"

namespace veltrix {
namespace {

const std::wstring kLone = L"doc\xD800" L"1.pov";
const std::string kLoneText = "doc\xED\xA0\x80" "1.pov";
const std::string kReplaced = "doc\xEF\xBF\xBD" "1.pov";

TEST(Wide, NamesComeBackAsTheSameCodeUnits) {
  for (const std::wstring& units : {kLone, std::wstring(L"\xDC00"), std::wstring(L"\xDBFF\xDFFF\xDFFF"),
                                    std::wstring(L"\xFFFD"), std::wstring(L"C:\\\x4E2D")}) {
    EXPECT_EQ(platform::Wide(platform::Utf8(units)), units);
  }
  EXPECT_EQ(platform::Utf8(kLone), kLoneText);
  EXPECT_EQ(platform::Wide(kLoneText), kLone);
}

TEST(Wide, ANameWithALoneSurrogateIsNeverTheFileNamedWithU_FFFD) {
  test::TempFolder folder;
  test::WriteBytes(folder / kReplaced, "another document");
  ASSERT_EQ(platform::RegularFileLength(folder / kReplaced), 16u);
  const std::string lone = folder.path() + "\\" + platform::Utf8(kLone);
  EXPECT_EQ(platform::RegularFileLength(lone), std::nullopt);
  EXPECT_EQ(platform::LookUpName(lone).kind, platform::NameKind::Missing);
  EXPECT_EQ(platform::ShortPathName(lone), std::nullopt);
}

// Windows-1252, as tools/wine-run sets the locale.
TEST(ToAnsiCodePage, ALoneSurrogateHasNoExactForm) {
  EXPECT_EQ(platform::ToAnsiCodePage(kLoneText), std::nullopt);
  EXPECT_EQ(platform::ToAnsiCodePage("\xED\xB0\x80"), std::nullopt);
  EXPECT_EQ(platform::ToAnsiCodePage("caf\xC3\xA9"), "caf\xE9");
  EXPECT_TRUE(platform::AnsiLeadBytes().none());
}

// Without WC_NO_BEST_FIT_CHARS Windows (and Wine) write a look-alike instead:
// U+0101 as "a", U+FF3C (fullwidth reverse solidus) as "\", which would make
// another path of the name.
TEST(ToAnsiCodePage, NoBestFitStandsInForACharacterTheCodePageLacks) {
  EXPECT_EQ(platform::ToAnsiCodePage("C:\\docs\\\xC4\x81.pov"), std::nullopt);       // U+0101
  EXPECT_EQ(platform::ToAnsiCodePage("C:\\docs\xEF\xBC\xBC" "a.pov"), std::nullopt);  // U+FF3C
  EXPECT_EQ(platform::ToAnsiCodePage("\xE2\x80\x9C"), "\x93");  // U+201C is in 1252 itself
}

}  // namespace
}  // namespace veltrix

// Names as Windows keeps them, 16-bit code units that need not be well-formed
// UTF-16, held as WTF-8 inside and given back as the same units; and the
// store's own conversions, which stay strict.

#include <gtest/gtest.h>

#include <string>

#include "platform/utf16.h"
#include "tests/support/support.h"

namespace veltrix {
namespace {

using namespace std::string_literals;

TEST(Wtf8, CodeUnitsComeBackAsTheyWere) {
  struct Case {
    const char* what;
    std::u16string units;
    std::string wtf8;
  };
  const Case cases[] = {
      {"ASCII", u"C:\\Docs\\doc.pov", "C:\\Docs\\doc.pov"},
      {"NUL", u"a\0b"s, "a\0b"s},
      {"two and three bytes", u"\u00E9\u4E2D", "\xC3\xA9\xE4\xB8\xAD"},
      {"U+FFFD itself", u"doc\uFFFD" u"1.pov", "doc\xEF\xBF\xBD" "1.pov"},
      {"a surrogate pair", u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
      {"a lone high surrogate", u"doc\xD800" u"1.pov", "doc\xED\xA0\x80" "1.pov"},
      {"a lone low surrogate", u"\xDC00x", "\xED\xB0\x80x"},
      {"a high surrogate last", u"a\xDBFF", "a\xED\xAF\xBF"},
      {"low before high", u"\xDFFF\xD800", "\xED\xBF\xBF\xED\xA0\x80"},
      {"two highs, then a low", u"\xD800\xD800\xDC00", "\xED\xA0\x80\xF0\x90\x80\x80"},
      {"a pair, then a lone low", u"\xDBFF\xDFFF\xDFFF", "\xF4\x8F\xBF\xBF\xED\xBF\xBF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(platform::Wtf8FromUtf16(c.units), c.wtf8);
    EXPECT_EQ(platform::Utf16FromWtf8(c.wtf8), c.units);
    EXPECT_EQ(platform::Wtf8FromUtf16le(test::Utf16(c.units)), c.wtf8);
    EXPECT_EQ(platform::Utf16leFromWtf8(c.wtf8), test::Utf16(c.units));
  }
}

TEST(Wtf8, OtherIllFormedBytesBecomeTheReplacementCharacter) {
  struct Case {
    const char* what;
    std::string bytes;
    std::u16string units;
  };
  const Case cases[] = {
      {"a lone continuation byte", "a\x80" "b", u"a\uFFFD" u"b"},
      {"an overlong form", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"a sequence cut short", "x\xE4\xB8", u"x\uFFFD\uFFFD"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"a surrogate in four bytes", "\xF0\x8D\xA0\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      // Two names joined: the units are those of the pair.
      {"a pair spelled as two surrogates", "\xED\xA0\x80\xED\xB0\x80", u"\xD800\xDC00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(platform::Utf16FromWtf8(c.bytes), c.units);
  }
  EXPECT_EQ(platform::Wtf8FromUtf16le("a\0b"s), "a") << "an odd last byte is no unit";
}

// The per-user store reads and writes text as UTF-8 and UTF-16 proper.
TEST(Utf8, TheStoresConversionsStillReplaceALoneSurrogate) {
  EXPECT_EQ(platform::Utf8FromUtf16le(test::Utf16(u"a\xD800" u"b")), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(platform::Utf16leFromUtf8("\xED\xA0\x80"), test::Utf16(u"\uFFFD\uFFFD\uFFFD"));
  EXPECT_FALSE(platform::IsWellFormedUtf8("doc\xED\xA0\x80" "1.pov"));
  EXPECT_TRUE(platform::IsWellFormedUtf8("doc\xEF\xBF\xBD" "1.pov"));
}

}  // namespace
}  // namespace veltrix

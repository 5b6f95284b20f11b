// The stand-in store's text form, on its own.

#include "platform/posix/reg_file.h"

#include <gtest/gtest.h>

#include "tests/support/support.h"

namespace veltrix::platform::regfile {
namespace {

const std::string kHeader = "Windows Registry Editor Version 5.00\r\n\r\n";

using test::Utf16;
using test::Utf16z;

// Only Software\Test is added here, yet the written text has a section for Software too, so a
// key's parents become keys of their own.
Store OneValue(std::string name, std::uint32_t kind, std::string data) {
  Store store;
  SetValue(AddKey(store, "Software\\Test"), name, kind, data);
  return store;
}

TEST(RegFile, WritesEachValueInTheFormThatKeepsItsBytes) {
  struct Case {
    const char* what;
    Value value;
    std::string line;
  };
  // A short form is used only where it gives back the exact bytes. Four bytes 2A 00 00 80 are a
  // little-endian number, hence dword:8000002a; a single byte 2A of the same kind falls back to
  // hex(4). Text likewise needs its closing NUL, no line end and well-formed UTF-16 to be quoted,
  // or it is written as hex(1).
  const Case cases[] = {
      {"text with escapes", {"Pa\"th", 1, Utf16z(u"C:\\Ω\"")}, "\"Pa\\\"th\"=\"C:\\\\Ω\\\"\""},
      {"default value", {"", 1, Utf16z(u"x")}, "@=\"x\""},
      {"number", {"n", 4, std::string("\x2A\0\0\x80", 4)}, "\"n\"=dword:8000002a"},
      {"number of another size", {"n", 4, std::string("\x2A", 1)}, "\"n\"=hex(4):2a"},
      {"binary", {"b", 3, std::string("\x00\xFF", 2)}, "\"b\"=hex:00,ff"},
      {"empty binary", {"b", 3, ""}, "\"b\"=hex:"},
      {"64-bit number", {"q", 11, std::string(8, '\x01')}, "\"q\"=hex(b):01,01,01,01,01,01,01,01"},
      {"text with a line end", {"t", 1, Utf16z(u"a\r\n")},
       "\"t\"=hex(1):61,00,0d,00,0a,00,00,00"},
      {"text without its NUL", {"t", 1, Utf16(u"a")}, "\"t\"=hex(1):61,00"},
      {"text with an unpaired surrogate", {"t", 1, Utf16z(u"\xD800")},
       "\"t\"=hex(1):00,d8,00,00"},
  };
  for (const Case& c : cases) {
    const Store store = OneValue(c.value.name, c.value.kind, c.value.data);
    const std::string text = WriteStore(store);
    EXPECT_EQ(text, kHeader + "[HKEY_CURRENT_USER\\Software]\r\n\r\n[HKEY_CURRENT_USER\\Software\\Test]\r\n" + c.line +
                        "\r\n\r\n")
        << c.what;
    // Reading back must restore name, kind and bytes, so a hex fallback may not change the kind:
    // hex(4):2a is still kind 4 with one byte.
    EXPECT_EQ(ParseStore(text), store) << c.what;
  }
}

TEST(RegFile, LongHexListsContinueOnTheNextLineWithinEightyColumns) {
  // At three characters a byte ("41,"), 300 bytes take about 900, so lines of 80 columns need at
  // least twelve for the value alone.
  const Store store = OneValue("Long", 2, std::string(300, '\x41'));
  const std::string text = WriteStore(store);
  std::size_t lines = 0;
  // The width leaves out the line end itself but includes the comma and backslash that mark a
  // continuation.
  for (std::size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2, ++lines) {
    EXPECT_LE(end - start, 80u);
  }
  EXPECT_GT(lines, 10u);
  EXPECT_NE(text.find(",\\\r\n  41,"), std::string::npos);
  EXPECT_EQ(ParseStore(text), store);
}

TEST(RegFile, RejectsWhatIsNotAStore) {
  // One fault per text, and one is enough to refuse the whole of it. Deletions ([-key] and "a"=-)
  // are refused too, though the registry's own format has them: a store says what is there, not
  // what to change.
  const char* const texts[] = {
      "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n",
      "Windows Registry Editor Version 5.00\r\n\"a\"=\"before any key\"\r\n",
      "Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\A]\r\n",
      "Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\A\\\\B]\r\n",
      "Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\A\r\n",
      "Windows Registry Editor Version 5.00\r\n[-HKEY_CURRENT_USER\\A]\r\n",
      "Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\A]\r\n\"a\"=-\r\n",
      "Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\A]\r\n\"a\"=\"unterminated\r\n",
      "Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\A]\r\n\"a\"=\"x\\n\"\r\n",
      "Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\A]\r\n\"a\"=\"x\" trailing\r\n",
      "Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\A]\r\n\"a\"=dword:123456789\r\n",
      "Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\A]\r\n\"a\"=hex:0,1\r\n",
      "Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\A]\r\n\"a\"=hex(2:00\r\n",
      "Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\A]\r\n\"a\"=hex:00,\\\r\n",
      "Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\A]\r\n\"a\"=\"\xC3\"\r\n",
      "Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\A]\r\n\"a\"=\"x\ry\"\r\n",
  };
  for (const char* text : texts) EXPECT_FALSE(ParseStore(text)) << text;
}

TEST(RegFile, ReadsTheUtf16FileOfTheSystemsExportTool) {
  const std::string utf8 = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Ω]\r\n\"a\"=\"b\"\r\n";
  // FF FE is the byte order mark of little-endian UTF-16, which tells this form from UTF-8.
  const auto store = ParseStore("\xFF\xFE" + Utf16(u"Windows Registry Editor Version 5.00\r\n\r\n"
                                                  u"[HKEY_CURRENT_USER\\Ω]\r\n\"a\"=\"b\"\r\n"));
  // Checked before comparing, since two failed parses would be equal to each other.
  ASSERT_TRUE(store);
  EXPECT_EQ(store, ParseStore(utf8));
  // The extra byte leaves half a code unit at the end, which is refused and not dropped.
  EXPECT_FALSE(ParseStore("\xFF\xFE" + Utf16(u"Windows Registry Editor Version 5.00\r\n") + "x"));
}

}  // namespace
}  // namespace veltrix::platform::regfile

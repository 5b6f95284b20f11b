// The double's store file, its text form on its own.

#include "tests/double/reg_file.h"

#include <gtest/gtest.h>


#include "tests/support/support.h"

namespace veltrix::platform::regfile {
namespace {

const std::string kHeader = "Windows Registry Editor Version 5.00\r\n\r\n";

using test::Utf16;
using test::Utf16z;

// The key lies two levels deep, so the written text must also hold a section for the parent key,
// Software, which has no values of its own.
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
  // The short forms are expected only where reading them gives the same bytes back. A quoted text
  // implies a closing NUL, so text stored without one needs hex(1). A dword is four bytes, low
  // byte first: 2a 00 00 80 is written as 8000002a, while the single byte 2a becomes hex(4):2a.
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
    // Reading the text back must give an equal store, so the form chosen for a value may not lose
    // any of its data.
    EXPECT_EQ(ParseStore(text), store) << c.what;
  }
}

TEST(RegFile, LongHexListsContinueOnTheNextLineWithinEightyColumns) {
  const Store store = OneValue("Long", 2, std::string(300, '\x41'));
  const std::string text = WriteStore(store);
  std::size_t lines = 0;
  for (std::size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2, ++lines) {
    EXPECT_LE(end - start, 80u);
  }
  // Unwrapped, the text would have seven lines: the header, a blank, two sections with a blank
  // between them, the value and a closing blank. More than ten shows that the list of 300 bytes,
  // at three columns each, was broken up.
  EXPECT_GT(lines, 10u);
  EXPECT_NE(text.find(",\\\r\n  41,"), std::string::npos);
  EXPECT_EQ(ParseStore(text), store);
}

TEST(RegFile, WhatHasNoRegistryFileHeaderIsNoStore) {
  // Each text must be refused as a whole, even where a good section follows. The last two have a
  // byte order mark and then an odd number of bytes, which cannot be whole UTF-16 units.
  const std::string texts[] = {
      "REGEDIT\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n",
      "REGEDIT 4\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n",
      "Windows Registry Editor Version 4.00\r\n",
      "[HKEY_CURRENT_USER\\A]\r\n\"a\"=\"b\"\r\n",
      std::string("\x00\x01garbage", 9),
      // UTF-16 without its byte order mark, and the mark alone.
      Utf16(u"Windows Registry Editor Version 5.00\r\n"),
      "\xFF\xFE",
      "\xFF\xFE" + Utf16(u"Windows Registry Editor Version 5.00") + "\xD8",
      "\xFF\xFE" + Utf16(u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n") + "x",
  };
  for (const std::string& text : texts) {
    EXPECT_FALSE(ParseStore(text)) << text;
  }
  // An empty text is an empty store and not a refusal, unlike the texts above.
  EXPECT_EQ(ParseStore(""), Store{});
}

// Each row's lines stand in a section between two good values; what cannot be
// read costs only itself.
TEST(RegFile, ReadsValuesAsTheRegistryEditorImportsThemAndSkipsWhatItCannotRead) {
  struct Case {
    const char* what;
    std::string lines;
    std::optional<Value> read;  // none: skipped
  };
  // Data that is cut off, too long or followed by stray text drops the value. A list left open by
  // its backslash runs into the "after" line, which must still be read as a value of its own.
  // Short numbers are filled up: dword:1 gives the bytes 01 00 00 00.
  const Case cases[] = {
      {"the editor's export of a line break", "\"Note\"=\"line1\\nline2\"\r\n", Value{"Note", 1, Utf16z(u"line1\nline2")}},
      {"a carriage return", "\"r\"=\"a\\rb\"\r\n", Value{"r", 1, Utf16z(u"a\rb")}},
      {"an unknown escape stands for its character", "\"q\"=\"a\\qb\"\r\n", Value{"q", 1, Utf16z(u"aqb")}},
      {"a line break in a name", "\"a\\nb\"=\"x\"\r\n", Value{"a\nb", 1, Utf16z(u"x")}},
      {"an escaped NUL", "\"z\"=\"a\\0b\"\r\n", std::nullopt},
      {"an unterminated text", "\"u\"=\"abc\r\n", std::nullopt},
      {"an unterminated name", "\"broken\r\n", std::nullopt},
      {"text after the data", "\"t\"=\"x\" trailing\r\n", std::nullopt},
      {"a comment after the data", "\"c\"=\"x\" ; note\r\n", Value{"c", 1, Utf16z(u"x")}},
      {"blanks around the equals sign", "  \"s\"  =  \"x\"\r\n", Value{"s", 1, Utf16z(u"x")}},
      {"a number with a comment", "\"d\"=dword:1 ; note\r\n", Value{"d", 4, std::string("\x01\0\0\0", 4)}},
      {"a number of nine digits", "\"d\"=dword:123456789\r\n", std::nullopt},
      {"bytes of one digit", "\"h\"=hex:1,2,\r\n", Value{"h", 3, "\x01\x02"}},
      {"a byte of three digits", "\"h\"=hex:100\r\n", std::nullopt},
      {"an empty byte", "\"h\"=hex:01,,02\r\n", std::nullopt},
      {"a list continued past blank and comment lines", "\"m\"=hex:01,\\\r\n; note\r\n\r\n  02\r\n",
       Value{"m", 3, "\x01\x02"}},
      {"a list left open", "\"o\"=hex:01,\\\r\n", std::nullopt},
      {"a list continued by no bytes", "\"o\"=hex:01,\\\r\nxyz\r\n", std::nullopt},
      {"a removal", "\"del\"=-\r\n", std::nullopt},
      {"an unknown type", "\"w\"=qword:1\r\n", std::nullopt},
      {"ill-formed UTF-8", "\"a\"=\"\xC3\"\r\n", std::nullopt},
      {"a NUL byte", std::string("\"a\"=\"x\0\"\r\n", 9), std::nullopt},
      {"a line of no kind", "garbage\r\n", std::nullopt},
      {"a lone carriage return ends a line", "\"j\"=\"x\"\r#\r\n", Value{"j", 1, Utf16z(u"x")}},
  };
  for (const Case& c : cases) {
    const std::string text = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n\"before\"=\"ok\"\r\n" +
                             c.lines + "\"after\"=\"ok\"\r\n";
    Store expected;
    // The expected store is built in the order of the lines, with the tested value between its
    // neighbours; a skipped row leaves only those two.
    Key& key = AddKey(expected, "A");
    SetValue(key, "before", 1, Utf16z(u"ok"));
    if (c.read) SetValue(key, c.read->name, c.read->kind, c.read->data);
    SetValue(key, "after", 1, Utf16z(u"ok"));
    EXPECT_EQ(ParseStore(text), expected) << c.what;
  }
}

TEST(RegFile, ValuesBelongOnlyToASectionOfThisHiveThatCanBeRead) {
  // A section header that is foreign or cannot be read still ends the section before it, so the
  // values below it are dropped and do not fall to A. The removal header neither deletes A nor
  // collects values. A may come twice, and both sections fill the one key. The hive's name matches
  // in lower case too.
  const std::string text =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Other]\r\n\"lm\"=\"x\"\r\n\r\n"
      "[HKEY_CURRENT_USER\\A]\r\n\"a\"=\"1\"\r\n"
      "[ HKEY_CURRENT_USER\\B]\r\n\"not a\"=\"x\"\r\n"
      "[HKEY_CURRENT_USER\\A]\r\n\"again\"=\"2\"\r\n"
      "[HKEY_CURRENT_USER\\C\r\n\"not a either\"=\"x\"\r\n"
      "[HKCU\\D]\r\n\"d\"=\"x\"\r\n"
      "[HKEY_CURRENT_USER\\E\\\\F]\r\n\"f\"=\"x\"\r\n"
      "[-HKEY_CURRENT_USER\\A]\r\n\"removed\"=\"x\"\r\n"
      "  [hkey_current_user\\A\\Sub] ; note\r\n\"s\"=\"3\"\r\n";
  Store expected;
  SetValue(AddKey(expected, "A"), "a", 1, Utf16z(u"1"));
  SetValue(AddKey(expected, "A"), "again", 1, Utf16z(u"2"));
  SetValue(AddKey(expected, "A\\Sub"), "s", 1, Utf16z(u"3"));
  EXPECT_EQ(ParseStore(text), expected);
}

TEST(RegFile, ReadsTheUtf16FileOfTheSystemsExportTool) {
  const std::string text = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Ω]\r\n\"a\"=\"b\"\r\n";
  // The byte order mark decides how the bytes are decoded; the same text in UTF-8, with or without
  // its own mark, must give the same store.
  const auto store = ParseStore("\xFF\xFE" + Utf16(text));
  ASSERT_TRUE(store);
  EXPECT_EQ(store, ParseStore(text));
  EXPECT_EQ(store, ParseStore("\xEF\xBB\xBF" + text));
  // A line that is no text costs that line only.
  EXPECT_EQ(ParseStore("\xFF\xFE" + Utf16(text) + Utf16(u"\"lone\"=\"\xD800\"\r\n\"c\"=\"d\"\r\n")),
            ParseStore(text + "\"c\"=\"d\"\r\n"));
}

TEST(RegFile, Regedit4IsReadInTheAnsiCodePageAndWrittenAsVersion5InUtf16) {
  // In a REGEDIT4 file the bytes of the text kinds are in the code page, here UTF-8, and are
  // converted on reading: ce,a9 is Ω and becomes a9,03 in UTF-16. A missing closing NUL is added,
  // as for hex(1):61, while the binary hex:01 stays as it is.
  const std::string text =
      "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n\"s\"=\"Ω\"\r\n\"e\"=hex(2):25,50,25,00\r\n"
      "\"m\"=hex(7):61,00,ce,a9,00,00\r\n\"n\"=hex(1):61\r\n\"b\"=hex:01\r\n; kept\r\n";
  Store expected;
  Key& key = AddKey(expected, "A");
  SetValue(key, "s", 1, Utf16z(u"Ω"));
  SetValue(key, "e", 2, Utf16z(u"%P%"));
  // The length is given because the text holds NULs: a, NUL, Ω, NUL, NUL are five units, and
  // without it the text would end at the first NUL.
  SetValue(key, "m", 7, Utf16(std::u16string(u"a\0Ω\0\0", 5)));
  SetValue(key, "n", 1, Utf16z(u"a"));
  SetValue(key, "b", 3, "\x01");
  EXPECT_EQ(ParseStore(text), expected);
  const std::string written = StoreBytes(*ParseStore(text));
  EXPECT_EQ(written, "\xFF\xFE" + Utf16(std::string_view(
                                     "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n\"s\"=\"Ω\"\r\n"
                                     "\"e\"=hex(2):25,00,50,00,25,00,00,00\r\n"
                                     "\"m\"=hex(7):61,00,00,00,a9,03,00,00,00,00\r\n\"n\"=\"a\"\r\n\"b\"=hex:01\r\n\r\n")));
  EXPECT_EQ(ParseStore(written), expected);
}

}  // namespace
}  // namespace veltrix::platform::regfile

// The per-user registry against the real thing: the Windows registry (under
// Wine, in the build's own prefix) or the test double's store.

#include "registry/registry.h"

#include <gtest/gtest.h>

#include <climits>

#include "platform/registry.h"
#include "tests/registry/raw_registry.h"
#include "tests/support/support.h"

namespace veltrix {
namespace {

using test::RawGet;
using test::RawKeyExists;
using test::RawSet;
using test::RawValue;

// The system's own numbers for the kinds, written out so that a wrong constant in the code under
// test cannot agree with itself.
constexpr std::uint32_t kText = 1, kExpandText = 2, kBinary = 3, kNumber = 4, kMultiText = 7, kQword = 11;

using test::Utf16;
using test::Utf16z;
// One UTF-16 NUL, two zero bytes.
const std::string kNul(2, '\0');

// The four bytes of a number as the registry stores it, lowest first: 42 gives 2A 00 00 00.
// Shifting makes the result the same whatever the byte order of the machine.
std::string Le32(std::uint32_t n) {
  std::string bytes;
  for (int k = 0; k < 4; ++k) bytes += static_cast<char>((n >> (8 * k)) & 0xFF);
  return bytes;
}

// Each test gets a new scratch key, so values left by one are not seen by another.
class RegistryTest : public ::testing::Test {
 protected:
  test::ScratchRegistry scratch;
};

TEST_F(RegistryTest, ReadUserValueGivesTheTextOfEveryKindAndSize) {
  struct Case {
    const char* what;
    std::uint32_t kind;
    std::string data;
    std::string expected;
  };
  // Only text and numbers of up to 32 bits have a text form; the other kinds read as empty, just
  // as a missing value does. The short number's bytes 2A 01 are 0x012A, which is 298. Eight bytes
  // of kind 4 read as empty even though the upper four are zero, so a long number is refused and
  // not cut.
  const Case cases[] = {
      {"text with its NUL", kText, Utf16z(u"C:\\POV-Ray\\"), "C:\\POV-Ray\\"},
      {"text stored without a NUL keeps its last character", kText, Utf16(u"abc"), "abc"},
      {"empty text with its NUL", kText, kNul, ""},
      {"empty text of size 0", kText, "", ""},
      {"an odd last byte is no character", kText, Utf16(u"ab") + "c", "ab"},
      {"text stops at the first NUL", kText, Utf16z(u"ab") + Utf16z(u"cd"), "ab"},
      {"characters outside every code page", kText, Utf16z(u"D:\\Prøgrams\\Ω ✓ \U0001D11E"),
       "D:\\Prøgrams\\Ω ✓ \U0001D11E"},
      // As Windows names may hold it: the text is the name, not another.
      {"a lone surrogate stays itself", kText, Utf16z(u"C:\\POV\xD800" u"1\xDC00"), "C:\\POV\xED\xA0\x80" "1\xED\xB0\x80"},
      {"number 42", kNumber, Le32(42), "42"},
      {"number -1", kNumber, Le32(0xFFFFFFFF), "-1"},
      {"smallest number", kNumber, Le32(0x80000000), "-2147483648"},
      {"short number is widened", kNumber, std::string("\x2A\x01", 2), "298"},
      {"number longer than 32 bits", kNumber, Le32(42) + Le32(0), ""},
      {"expandable text", kExpandText, Utf16z(u"%PATH%"), ""},
      {"binary", kBinary, std::string("\x01\x00\xFF", 3), ""},
      {"multiple texts", kMultiText, Utf16z(u"a") + Utf16z(u"b") + kNul, ""},
      {"64-bit number", kQword, Le32(42) + Le32(0), ""},
      {"no kind", 0, "x", ""},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // A name for each case keeps a value that failed to be written from being hidden by the one
    // before it.
    const std::string name = "value" + std::to_string(i);
    RawSet(scratch.Key(), name, cases[i].kind, cases[i].data);
    EXPECT_EQ(ReadUserValue(scratch.Key(), name), cases[i].expected) << cases[i].what;
  }
}

TEST_F(RegistryTest, MissingKeyOrValueReadsEmptyAndCreatesNothing) {
  // Two levels are missing, and the check below looks at the upper one, so a read that created any
  // part of the path would be noticed.
  EXPECT_EQ(ReadUserValue(scratch.Key("Missing\\Deeper"), "Home"), "");
  EXPECT_FALSE(RawKeyExists(scratch.Key("Missing")));

  RawSet(scratch.Key(), "Other", kText, Utf16z(u"x"));
  // The key now exists, so this is the missing value alone.
  EXPECT_EQ(ReadUserValue(scratch.Key(), "Home"), "");
  // The default value has the empty name.
  RawSet(scratch.Key(), "", kText, Utf16z(u"default"));
  EXPECT_EQ(ReadUserValue(scratch.Key(), ""), "default");
}

TEST_F(RegistryTest, SaveUserStringCreatesEveryMissingKeyAndStoresTextWithItsNul) {
  const std::string key = scratch.Key("Quorvane\\VELTRIX");
  SaveUserString(key, "PATH", "C:\\Prøgram Files\\Veltrix ✓\\veltrix.exe");
  // The upper key was never asked for by itself; it has to come from saving to the one below it.
  EXPECT_TRUE(RawKeyExists(scratch.Key("Quorvane")));
  EXPECT_EQ(RawGet(key, "PATH"), (RawValue{kText, Utf16z(u"C:\\Prøgram Files\\Veltrix ✓\\veltrix.exe")}));
  // An install folder named with a lone surrogate is recorded as itself.
  SaveUserString(key, "PATH", "C:\\Veltrix\xED\xA0\x80\\veltrix.exe");
  // The bytes ED A0 80 are the surrogate D800 in UTF-8's three-byte pattern. They must be stored
  // as that one code unit and not as U+FFFD, which would name another folder.
  EXPECT_EQ(RawGet(key, "PATH"), (RawValue{kText, Utf16z(u"C:\\Veltrix\xD800\\veltrix.exe")}));

  // Keys and value names compare without case, as Windows compares them.
  SaveUserString(scratch.Key("QUORVANE\\veltrix"), "path", "");
  // Read back under the first spelling, so the save must have replaced the value and not added a
  // second. Empty text is stored as its NUL, two bytes, not as size 0.
  EXPECT_EQ(RawGet(key, "PATH"), (RawValue{kText, kNul}));
  EXPECT_EQ(ReadUserValue(key, "PATH"), "");
}

TEST_F(RegistryTest, PutUserValueStoresNumbersAndSkipsAKeyThatCannotBeOpened) {
  // PutUserValue does not create keys, so the key has to be there first.
  EnsureUserKey(scratch.Key(), HKEY_CURRENT_USER);
  // The kind asked for decides what is stored, not the type of the value passed: the text "42"
  // becomes a number, and the number -7 becomes text.
  PutUserValue(scratch.Key(), "minus one", std::int32_t{-1}, REG_DWORD);
  PutUserValue(scratch.Key(), "from text", std::string("42"), REG_DWORD);
  PutUserValue(scratch.Key(), "text of a number", std::int32_t{-7}, REG_SZ);
  EXPECT_EQ(RawGet(scratch.Key(), "minus one"), (RawValue{kNumber, Le32(0xFFFFFFFF)}));
  EXPECT_EQ(RawGet(scratch.Key(), "from text"), (RawValue{kNumber, Le32(42)}));
  EXPECT_EQ(RawGet(scratch.Key(), "text of a number"), (RawValue{kText, Utf16z(u"-7")}));
  EXPECT_EQ(ReadUserValue(scratch.Key(), "minus one"), "-1");

  // Unlike SaveUserString, this leaves a missing key missing and reports nothing.
  PutUserValue(scratch.Key("Missing"), "PATH", std::string("x"), REG_SZ);
  EXPECT_FALSE(RawKeyExists(scratch.Key("Missing")));
}

TEST_F(RegistryTest, StoreAndFetchValueReportStatuses) {
  EnsureUserKey(scratch.Key(), HKEY_CURRENT_USER);
  RawSet(scratch.Key(), "binary", kBinary, "\x01");
  const platform::RegKey opened = platform::OpenRegistryKey(platform::kRegCurrentUser, scratch.Key(),
                                                            platform::KeyAccess::ReadWrite);
  ASSERT_EQ(opened.status(), 0);
  const platform::RegKey& key = opened;

  EXPECT_EQ(StoreValue(key, "expandable", RegistryValueKind{kExpandText}, std::string("%PATH%")), 0);
  EXPECT_FALSE(RawGet(scratch.Key(), "expandable"));
  EXPECT_THROW(StoreValue(key, "n", REG_DWORD, std::string("forty-two")), std::invalid_argument);
  EXPECT_THROW(StoreValue(key, "n", REG_DWORD, std::string("4294967296")), std::invalid_argument);
  EXPECT_THROW(StoreValue(key, "n", REG_DWORD, RegistryValue{}), std::invalid_argument);
  EXPECT_FALSE(RawGet(scratch.Key(), "n"));
  EXPECT_EQ(StoreValue(key, "n", REG_DWORD, std::int32_t{INT_MIN}), 0);

  RegistryValue value = std::int32_t{7};
  EXPECT_EQ(FetchValue(key, "missing", value), platform::kRegFileNotFound);
  EXPECT_EQ(value, RegistryValue{std::int32_t{7}});
  EXPECT_EQ(FetchValue(key, "binary", value), -1);
  EXPECT_EQ(value, RegistryValue{std::int32_t{7}});
  EXPECT_EQ(FetchValue(key, "n", value), 0);
  EXPECT_EQ(value, RegistryValue{std::int32_t{INT_MIN}});
}

TEST(ValueText, EmptyTextOrDecimalDigits) {
  EXPECT_EQ(ValueText(RegistryValue{}), "");
  EXPECT_EQ(ValueText(std::string("C:\\")), "C:\\");
  EXPECT_EQ(ValueText(std::int32_t{0}), "0");
  EXPECT_EQ(ValueText(std::int32_t{-42}), "-42");
  // The smallest number has no positive counterpart in 32 bits, so digits made by negating it
  // first would overflow.
  EXPECT_EQ(ValueText(std::int32_t{INT_MIN}), "-2147483648");
}

}  // namespace
}  // namespace veltrix

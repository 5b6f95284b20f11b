// The mark of a download: the zone its stream names, and the stream as the
// running system reaches it beside a real file (under Wine, and in the test
// double, a file named "<file>:Zone.Identifier").

#include "platform/zone_mark.h"

#include <gtest/gtest.h>

#include "tests/support/support.h"

namespace veltrix::platform {
namespace {

// ASCII text as UTF-16LE with its byte order mark, as some tools write the stream.
std::string Utf16(std::string_view ascii) {
  std::string bytes = "\xFF\xFE";
  for (char c : ascii) bytes += std::string{c, '\0'};
  return bytes;
}

TEST(ZoneMark, TheZoneOfTheZoneTransferSection) {
  const struct {
    const char* name;
    std::string stream;
    std::optional<int> zone;
  } rows[] = {
      {"Internet", "[ZoneTransfer]\r\nZoneId=3\r\n", 3},
      {"Untrusted", "[ZoneTransfer]\nZoneId=4", 4},
      {"Intranet", "[ZoneTransfer]\r\nZoneId=1\r\n", 1},
      {"WithTheSourceAfter", "[ZoneTransfer]\r\nZoneId=3\r\nReferrerUrl=https://example.com/\r\nHostUrl=x\r\n", 3},
      {"OddCaseAndBlanks", "[zonetransfer]\r\n  zoneid = 3 \r\n", 3},
      {"Utf16WithItsBom", Utf16("[ZoneTransfer]\r\nZoneId=3\r\n"), 3},
      {"Utf8WithItsBom", "\xEF\xBB\xBF[ZoneTransfer]\r\nZoneId=3\r\n", 3},
      {"InAnotherSection", "[Other]\r\nZoneId=3\r\n", std::nullopt},
      {"NoSection", "ZoneId=3\r\n", std::nullopt},
      {"NotANumber", "[ZoneTransfer]\r\nZoneId=three\r\n", std::nullopt},
      {"ANumberTooLong", "[ZoneTransfer]\r\nZoneId=3000000000000\r\n", std::nullopt},
      {"Empty", "", std::nullopt},
      // Lines longer than any of a mark's own (a URL) mean what they mean whole.
      {"AfterAHostUrlOf100KB", "[ZoneTransfer]\r\nHostUrl=https://example.com/" + std::string(100000, 'u') + "\r\nZoneId=3\r\n", 3},
      {"ASectionNameOfBlanksAfter", "[ZoneTransfer]" + std::string(1000, ' ') + "\r\nZoneId=3\r\n", 3},
      {"AValueOfBlanksAfter", "[ZoneTransfer]\r\nZoneId=3" + std::string(1000, ' ') + "\r\n", 3},
      {"AValueLongerThanItsBlanks", "[ZoneTransfer]\r\nZoneId=3" + std::string(1000, ' ') + "4\r\n", std::nullopt},
      {"ALongSectionOfAnotherName", "[ZoneTransfer]" + std::string(1000, ' ') + "x]\r\nZoneId=3\r\n", std::nullopt},
      {"ALongKeyThatEndsAsZoneId", "[ZoneTransfer]\r\n" + std::string(1000, 'x') + "ZoneId=3\r\n", std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(ZoneOf(row.stream), row.zone) << row.name;
}

TEST(ZoneMark, OnlyTheInternetAndUntrustedSitesMarkADownload) {
  test::TempFolder folder;
  const std::string program = folder / "javaw.exe";
  test::WriteBytes(program, "MZ");
  EXPECT_FALSE(HasDownloadMark(program)) << "no stream";
  for (const auto& [zone, marked] : {std::pair{"0", false}, {"1", false}, {"2", false}, {"3", true}, {"4", true}}) {
    test::WriteBytes(program + ":Zone.Identifier", std::string("[ZoneTransfer]\r\nZoneId=") + zone + "\r\n");
    EXPECT_EQ(HasDownloadMark(program), marked) << "zone " << zone;
  }
  EXPECT_FALSE(HasDownloadMark(folder / "missing.exe"));
}

// What browsers write after the zone: where the file came from, as long as its URL is.
TEST(ZoneMark, AMarkWithAHostUrlOfAnyLength) {
  test::TempFolder folder;
  const std::string program = folder / "javaw.exe";
  test::WriteBytes(program, "MZ");
  const std::string url = "HostUrl=https://example.com/download?token=" + std::string(200000, 't') + "\r\n";
  const struct {
    const char* name;
    std::string stream;
  } rows[] = {
      {"ZoneFirst", "[ZoneTransfer]\r\nZoneId=3\r\nReferrerUrl=https://example.com/\r\n" + url},
      {"ZoneLast", "[ZoneTransfer]\r\n" + url + "ZoneId=3\r\n"},
      {"Utf16ZoneLast", Utf16("[ZoneTransfer]\r\n" + url + "ZoneId=4\r\n")},
  };
  for (const auto& row : rows) {
    test::WriteBytes(program + ":Zone.Identifier", row.stream);
    EXPECT_TRUE(HasDownloadMark(program)) << row.name;
  }
}

}  // namespace
}  // namespace veltrix::platform

// Races and failed opens cannot be staged against a real registry on
// demand, so this test links the registry logic to a scripted boundary.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/registry.h"
#include "registry/registry.h"
#include "tests/support/support.h"

namespace veltrix {
namespace {

// The kind and raw bytes that one query finds.
struct Version {
  std::uint32_t kind;
  std::string data;
};

// What the scripted boundary at the end of the file answers with, and the record of what was asked
// of it.
struct Script {
  bool openFails = false;
  // What successive queries see; the last one stays.
  std::vector<Version> versions;
  // Counts probes and reads alike, so the value can change between the two.
  std::size_t queries = 0;
  std::vector<std::string> calls;
};
Script script;

class RegistryLogicTest : public ::testing::Test {
 protected:
  // The script is shared by all tests in the program, so each starts from a fresh one.
  void SetUp() override { script = Script{}; }
};

// The boundary gives a handle even with a failing status, so only the status can keep the code
// from using it. The first two calls open once each; SaveUserString tries to create the key and
// then to open it. A "set" or "close" in the list would show the bad handle in use.
TEST_F(RegistryLogicTest, AKeyThatCannotBeOpenedIsNeitherUsedNorClosed) {
  script.openFails = true;
  EXPECT_EQ(ReadUserValue("Software\\POV-Ray", "Home"), "");
  PutUserValue("Software\\Quorvane", "PATH", std::string("x"), REG_SZ);
  SaveUserString("Software\\Quorvane", "PATH", "x");
  EXPECT_EQ(script.calls, (std::vector<std::string>{"open", "open", "create", "open"}));
}

TEST_F(RegistryLogicTest, AValueThatGrowsBeforeTheReadIsProbedAndReadAgain) {
  // The first probe finds 14 bytes (six characters and the NUL), but the read then meets the
  // longer text of 38 and gets kRegMoreData. The second probe and read both see the last version,
  // which fits.
  script.versions = {{1, test::Utf16z(u"C:\\old")}, {1, test::Utf16z(u"C:\\a longer folder")}};
  EXPECT_EQ(ReadUserValue("Software\\POV-Ray", "Home"), "C:\\a longer folder");
  EXPECT_EQ(script.calls, (std::vector<std::string>{"open", "probe", "read", "probe", "read", "close"}));
}

TEST_F(RegistryLogicTest, AValueThatChangesKindBeforeTheReadIsReadAsItIsNow) {
  // The probe sees two bytes of text, the read a four-byte number. The kind must come from the
  // read that succeeded: taken from the probe, 0x2A would be read as text.
  script.versions = {{1, test::Utf16z(u"")}, {4, std::string("\x2A\0\0\0", 4)}};
  EXPECT_EQ(ReadUserValue("Software\\POV-Ray", "Home"), "42");
}

TEST_F(RegistryLogicTest, AValueThatKeepsGrowingGivesUpAfterAFewTries) {
  // Each version is one character longer than the last, so every read finds two bytes more than
  // its probe did. Forty of them outlast the limit of 20 queries checked below, so the value never
  // settles.
  for (int k = 1; k <= 40; ++k) script.versions.push_back({1, test::Utf16z(std::u16string(static_cast<std::size_t>(k), u'x'))});
  RegistryValue value = std::string("stale");
  // The handle is made up; closing it reaches only the scripted CloseRegistryKey.
  const platform::RegKey key(platform::kRegSuccess, 0x1234);
  EXPECT_EQ(FetchValue(key, "Home", value), platform::kRegMoreData);
  EXPECT_EQ(value, RegistryValue{});
  // Probed again, but a few times at the most, not for as long as the value changes.
  EXPECT_GE(script.queries, 4u);
  EXPECT_LE(script.queries, 20u);
}

}  // namespace
}  // namespace veltrix

namespace veltrix::platform {

RegKey CreateRegistryKey(RegHandle, std::string_view, KeyAccess) {
  script.calls.push_back("create");
  return RegKey(script.openFails ? 5 : kRegSuccess, 0x1234);
}

RegKey OpenRegistryKey(RegHandle, std::string_view, KeyAccess) {
  script.calls.push_back("open");
  return RegKey(script.openFails ? kRegFileNotFound : kRegSuccess, 0x1234);
}

RegStatus QueryRegistryValue(RegHandle, std::string_view, std::uint32_t& kind, char* data, std::uint32_t& size) {
  script.calls.push_back(data ? "read" : "probe");
  // Once the versions run out the index stays on the last. A test that lets a query through must
  // script at least one version, as size() - 1 wraps round when there are none.
  const Version& now = script.versions[std::min(script.queries++, script.versions.size() - 1)];
  kind = now.kind;
  const auto needed = static_cast<std::uint32_t>(now.data.size());
  // As in Windows, a probe succeeds without a buffer, and a buffer that is too small gets the
  // needed size and kRegMoreData. Nothing is copied in that case.
  const bool fits = !data || size >= needed;
  if (data && fits) std::memcpy(data, now.data.data(), needed);
  size = needed;
  return fits ? kRegSuccess : kRegMoreData;
}

RegStatus SetRegistryValue(RegHandle, std::string_view, std::uint32_t, std::string_view) {
  script.calls.push_back("set");
  return kRegSuccess;
}

RegStatus CloseRegistryKey(RegHandle) {
  script.calls.push_back("close");
  return kRegSuccess;
}

}  // namespace veltrix::platform

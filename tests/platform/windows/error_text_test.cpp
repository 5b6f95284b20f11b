// The system's text of a failure as the user reads it: Windows keeps inserts
// in many of its messages ("%1 is not a valid Win32 application."), which
// must name the file the failure is about, never stand there bare.

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "platform/error.h"

namespace veltrix {
namespace {

// The system's own text for a code, its inserts left as they are.
std::string Template(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
      reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  for (DWORD i = 0; i < n; ++i) text += buffer[i] < 0x80 ? static_cast<char>(buffer[i]) : '?';
  if (buffer) LocalFree(buffer);
  return text;
}

bool HoldsAnInsert(const std::string& text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '%' && text[i + 1] >= '1' && text[i + 1] <= '9') return true;
  }
  return false;
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// Every code of the system whose text has inserts.
std::vector<DWORD> CodesWithInserts() {
  std::vector<DWORD> codes;
  for (DWORD code = 0; code < 16000; ++code) {
    if (HoldsAnInsert(Template(code))) codes.push_back(code);
  }
  return codes;
}

TEST(ErrorText, EveryInsertNamesThePath) {
  const std::string path = "C:\\Users\\Ada\\Veltrix\\lib\\jre\\bin\\javaw.exe";
  const std::vector<DWORD> codes = CodesWithInserts();
  ASSERT_GE(codes.size(), 10u) << "the system's texts hold no inserts to fill";
  for (const DWORD code : codes) {
    const std::string text = platform::ErrorText(static_cast<int>(code), path);
    EXPECT_FALSE(HoldsAnInsert(text)) << code << ": " << text;
    EXPECT_NE(text.find(path), std::string::npos) << code << ": " << text;
  }
  // The program a start could not run, in the system's own words around it.
  std::string expected = Template(ERROR_BAD_EXE_FORMAT);
  expected.replace(expected.find("%1"), 2, path);
  while (expected.back() == '\n' || expected.back() == '\r' || expected.back() == ' ') expected.pop_back();
  EXPECT_EQ(platform::ErrorText(ERROR_BAD_EXE_FORMAT, path), expected);
}

TEST(ErrorText, APathThatLooksLikeAnInsertStaysAsItIs) {
  // Filled once: what the path holds is never read as an insert or a format.
  const std::string path = "C:\\100%1\\%2!s!\\%%\\x.exe";
  const std::string text = platform::ErrorText(ERROR_BAD_EXE_FORMAT, path);
  EXPECT_EQ(Count(text, path), 1u) << text;
  EXPECT_EQ(Count(text, "%"), Count(path, "%")) << text;
}

TEST(ErrorText, WithoutAPathTheInsertsAreLeftOut) {
  for (const DWORD code : CodesWithInserts()) {
    const std::string text = platform::ErrorText(static_cast<int>(code));
    EXPECT_FALSE(HoldsAnInsert(text)) << code << ": " << text;
    EXPECT_EQ(text.find("  "), std::string::npos) << code << ": " << text;
    EXPECT_EQ(text.find(" ."), std::string::npos) << code << ": " << text;
    EXPECT_EQ(text.find("''"), std::string::npos) << code << ": " << text;
    EXPECT_EQ(text.find("\"\""), std::string::npos) << code << ": " << text;
    EXPECT_FALSE(text.starts_with(' ')) << code << ": " << text;
  }
}

// What a failure reports: the action, the path, and the system's text naming it.
TEST(ErrorText, AFailureNamesItsPathInTheSystemsText) {
  const std::string path = "C:\\Veltrix\\lib\\jre\\bin\\javaw.exe";
  try {
    platform::ThrowSystemError(ERROR_BAD_EXE_FORMAT, "Cannot start", path);
  } catch (const std::system_error& failure) {
    const std::string what = failure.what();
    EXPECT_EQ(what, "Cannot start \"" + path + "\": " + platform::ErrorText(ERROR_BAD_EXE_FORMAT, path));
    EXPECT_FALSE(HoldsAnInsert(what)) << what;
  }
}

}  // namespace
}  // namespace veltrix

// Which call gives the user's display language. Wine takes the display
// language and the regional format from one locale, so no run under it can
// set them apart; here the one call that answers the display language is
// answered by the test, and every other (the regional format, the system's
// languages, the thread's) by Wine, from the locale of the run (English).

#include <gtest/gtest.h>

#include <windows.h>

#include "platform/ui_language.h"

namespace {

LANGID displayLanguage = 0;

LANGID WINAPI DisplayLanguage() { return displayLanguage; }

}  // namespace

// The import the product's code calls through, bound here in place of the
// system's: the linker takes it before the one of kernel32's import library.
#if defined(__i386__)
extern "C" LANGID(WINAPI* displayLanguageImport)() __asm__("__imp__GetUserDefaultUILanguage@0");
#else
extern "C" LANGID(WINAPI* displayLanguageImport)() __asm__("__imp_GetUserDefaultUILanguage");
#endif
extern "C" {
[[gnu::used]] LANGID(WINAPI* displayLanguageImport)() = &DisplayLanguage;
}

namespace veltrix {
namespace {

TEST(UserInterfaceLanguage, TheDisplayLanguageNotTheRegionalFormat) {
  for (const LANGID display : {LANGID{0x0C07}, LANGID{0x0411}, LANGID{0x0404}}) {
    displayLanguage = display;
    // Every other answer is another language, so a choice made by any of them shows.
    ASSERT_NE(LANGIDFROMLCID(GetUserDefaultLCID()), display);
    ASSERT_NE(GetUserDefaultLangID(), display);
    ASSERT_NE(LANGIDFROMLCID(GetThreadLocale()), display);
    ASSERT_NE(GetSystemDefaultUILanguage(), display);
    EXPECT_EQ(platform::UserInterfaceLanguage(), display) << std::hex << display;
  }
}

}  // namespace
}  // namespace veltrix

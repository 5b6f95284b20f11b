// What Windows reads from veltrix.exe's header and resources: the system it
// needs, the version in both of its forms, the manifest's identity and every
// size of the icon.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/message_language.h"

namespace veltrix {
namespace {

// veltrix.exe sits at the top of the build folder, two folders above this test.
std::filesystem::path Launcher() {
  // The first parent_path drops the test's own file name and the next two climb the folders, so
  // build/a/b/test.exe leads to build/veltrix.exe. The count returned excludes the ending NUL, and
  // the string is built from exactly that many characters.
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  return std::filesystem::path(std::wstring(self, n)).parent_path().parent_path().parent_path() / L"veltrix.exe";
}

// project()'s version as Windows writes it: four numbers, missing ones 0.
std::vector<WORD> ExpectedVersion() {
  std::vector<WORD> parts;
  std::istringstream text(VELTRIX_PROJECT_VERSION);
  // A version of 1.2 is split at the dot into 1 and 2, and the resize below makes it 1.2.0.0. A
  // piece that does not start with a number makes stoi throw, which fails the test.
  for (std::string part; std::getline(text, part, '.');) parts.push_back(static_cast<WORD>(std::stoi(part)));
  parts.resize(4, 0);
  return parts;
}

std::wstring ExpectedVersionText() {
  std::wstring text;
  // The separator goes before each part but the first, which is the one met while the text is
  // still empty.
  for (WORD part : ExpectedVersion()) text += (text.empty() ? L"" : L".") + std::to_wstring(part);
  return text;
}

// Maps the launcher for each test as data only, so none of its code runs and its imports are not
// resolved. Resource handles and pointers taken from module_ hold only until TearDown frees it.
class Resources : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibraryExW(Launcher().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module_, nullptr) << Launcher() << ": error " << GetLastError();
  }
  void TearDown() override {
    // A fatal failure in SetUp skips the test body but still runs TearDown, so the handle can be
    // null here.
    if (module_) FreeLibrary(module_);
  }
  // Copies the resource out of the mapped module, so the result does not depend on how long the
  // mapping lasts. A missing resource gives an empty string, which the callers' size checks and
  // searches then report as a failure.
  std::string Bytes(LPCWSTR type, WORD id) const {
    HRSRC found = FindResourceW(module_, MAKEINTRESOURCEW(id), type);
    if (!found) return {};
    const void* data = LockResource(LoadResource(module_, found));
    return std::string(static_cast<const char*>(data), SizeofResource(module_, found));
  }
  HMODULE module_ = nullptr;
};

TEST_F(Resources, TheVersionResourceCarriesTheProjectVersionInNumbersAndText) {
  const std::wstring path = Launcher().wstring();
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));

  // VerQueryValueW hands back pointers into info rather than copies, so info has to stay alive and
  // unchanged while fixed and text are in use.
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  const std::vector<WORD> v = ExpectedVersion();
  EXPECT_EQ(fixed->dwFileVersionMS, static_cast<DWORD>(v[0] << 16 | v[1]));
  EXPECT_EQ(fixed->dwFileVersionLS, static_cast<DWORD>(v[2] << 16 | v[3]));
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);

  for (const wchar_t* name : {L"FileVersion", L"ProductVersion"}) {
    wchar_t* text = nullptr;
    // The strings sit under a language and code page key, and the lookup fails if the resource
    // script files them under another one.
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    ASSERT_TRUE(VerQueryValueW(info.data(), query.c_str(), reinterpret_cast<void**>(&text), &length)) << query;
    EXPECT_EQ(std::wstring(text), ExpectedVersionText()) << query;
  }
}

TEST_F(Resources, TheManifestNamesTheLauncherWithTheProjectVersion) {
  const std::string manifest = Bytes(MAKEINTRESOURCEW(24), 1);
  std::string version;
  // The text holds only digits and dots, so narrowing each character loses nothing.
  for (wchar_t c : ExpectedVersionText()) version += static_cast<char>(c);
  EXPECT_NE(manifest.find("name=\"Quorvane.Veltrix.Launcher\" version=\"" + version + "\""), std::string::npos)
      << manifest;
}

// The group lists each image; Windows picks one by size and loads it.
TEST_F(Resources, TheIconHasEverySizeAndEachLoads) {
#pragma pack(push, 2)
  // With two-byte packing the entry takes 14 bytes, as it does in the resource. Default alignment
  // would pad it to 16, and both the size check and the offsets below would go wrong.
  struct GroupEntry {
    BYTE width, height, colours, reserved;
    WORD planes, bits;
    DWORD bytes;
    WORD id;
  };
#pragma pack(pop)
  const std::string group = Bytes(RT_GROUP_ICON, 1);
  ASSERT_GE(group.size(), 6u);
  WORD count = 0;
  // The group starts with three WORDs, the count being the third, at offset 4. Five images
  // therefore make a group of 6 + 5 * 14 = 76 bytes.
  std::memcpy(&count, group.data() + 4, sizeof count);
  ASSERT_EQ(group.size(), 6 + count * sizeof(GroupEntry));

  std::set<int> sizes;
  for (WORD i = 0; i < count; ++i) {
    GroupEntry entry;
    std::memcpy(&entry, group.data() + 6 + i * sizeof entry, sizeof entry);
    // The width is a single byte and cannot hold 256, so the format writes that size as 0.
    const int size = entry.width == 0 ? 256 : entry.width;
    sizes.insert(size);
    std::string image = Bytes(RT_ICON, entry.id);
    ASSERT_EQ(image.size(), entry.bytes) << size;
    // Creating the icon proves that the image can be decoded, which the matching byte count alone
    // does not. The icon is not shared, so it has to be destroyed here.
    HICON icon = CreateIconFromResourceEx(reinterpret_cast<PBYTE>(image.data()), static_cast<DWORD>(image.size()),
                                          TRUE, 0x00030000, size, size, LR_DEFAULTCOLOR);
    EXPECT_NE(icon, nullptr) << size << " pixels";
    if (icon) DestroyIcon(icon);
  }
  // The set merges entries of equal width, so one size may come in several colour depths, but an
  // additional size fails as much as a missing one.
  EXPECT_EQ(sizes, (std::set<int>{16, 24, 32, 48, 256}));
}

// An older Windows than the header names refuses the program with a plain
// message; one that the header lets in must have every function imported.
// GetFinalPathNameByHandleW, SetFileInformationByHandle and GetTickCount64
// came with Vista (6.0), and nothing newer is imported.
TEST(Header, NamesTheOldestWindowsThatHasEveryImport) {
  std::ifstream file(Launcher(), std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  IMAGE_DOS_HEADER dos;
  ASSERT_GE(bytes.size(), sizeof dos) << Launcher();
  std::memcpy(&dos, bytes.data(), sizeof dos);
  IMAGE_NT_HEADERS32 nt;
  // The NT headers start where the DOS header says, so that offset is checked against the file's
  // length before anything is copied from it.
  ASSERT_GE(bytes.size(), static_cast<std::size_t>(dos.e_lfanew) + sizeof nt);
  std::memcpy(&nt, bytes.data() + dos.e_lfanew, sizeof nt);
  ASSERT_EQ(nt.Signature, static_cast<DWORD>(IMAGE_NT_SIGNATURE));
  // The fields read below have the same offsets in the 32-bit and the 64-bit optional header.
  const IMAGE_OPTIONAL_HEADER32& header = nt.OptionalHeader;
  EXPECT_EQ(header.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
  const auto version = [](WORD major, WORD minor) { return std::to_string(major) + "." + std::to_string(minor); };
  EXPECT_EQ(version(header.MajorOperatingSystemVersion, header.MinorOperatingSystemVersion), "6.0");
  EXPECT_EQ(version(header.MajorSubsystemVersion, header.MinorSubsystemVersion), "6.0");
}

// The string tables as the launcher reads them: by number, in one language
// exactly. Each entry of a block of 16 is its length, then its UTF-16 text.
std::map<unsigned, std::wstring> Table(HMODULE module, WORD language, unsigned last) {
  std::map<unsigned, std::wstring> table;
  // Message n is entry n % 16 of block n / 16 + 1. With last at 40 the loop reads blocks 1 to 3,
  // and message 40 is entry 8 of block 3.
  for (unsigned block = 1; block <= last / 16 + 1; ++block) {
    HRSRC found = FindResourceExW(module, RT_STRING, MAKEINTRESOURCEW(block), language);
    if (!found) continue;
    const auto* at = static_cast<const wchar_t*>(LockResource(LoadResource(module, found)));
    const wchar_t* end = at + SizeofResource(module, found) / sizeof(wchar_t);
    // Each step passes the length word and the text it counts: an entry of length 2 moves on by
    // three units, an empty one by one.
    for (unsigned i = 0; i < 16 && at < end; ++i, at += 1 + *at) {
      // Unused numbers have length 0 and stay out of the map, so its size counts only messages
      // that have text.
      if (*at) table[(block - 1) * 16 + i] = std::wstring(at + 1, *at);
    }
  }
  return table;
}

// "{document}", "{folder}", ... in the order they come.
std::vector<std::wstring> Placeholders(const std::wstring& text) {
  std::vector<std::wstring> found;
  for (auto open = text.find(L'{'); open != std::wstring::npos; open = text.find(L'{', open + 1)) {
    found.push_back(text.substr(open, text.find(L'}', open) - open + 1));
  }
  // Sorted, so a translation may put its placeholders in another order. Repeats are kept, so one
  // used twice in English must be used twice in the translation too.
  std::sort(found.begin(), found.end());
  return found;
}

// The LONG_PTR carries the address of the caller's set, which gathers languages over several
// enumerations. Returning TRUE keeps the enumeration going.
BOOL CALLBACK NoteLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR languages) {
  reinterpret_cast<std::set<WORD>*>(languages)->insert(language);
  return TRUE;
}

TEST_F(Resources, EveryLanguageHasEveryMessageWithTheSamePlaceholders) {
  const auto last = static_cast<unsigned>(Text::Last);
  const std::map<unsigned, std::wstring> english = Table(module_, kEnglish, last);
  // English is the measure for the other languages, so the test stops here if its own table is not
  // complete.
  ASSERT_EQ(english.size(), last);
  EXPECT_EQ(english.begin()->first, 1u);
  for (const WORD language : kMessageLanguages) {
    const std::map<unsigned, std::wstring> table = Table(module_, language, last);
    // The count also catches a surplus message, which the loop below cannot see because it walks
    // the English numbers only.
    EXPECT_EQ(table.size(), last) << std::hex << language << ": a message missing or one too many";
    for (const auto& [id, text] : english) {
      const auto found = table.find(id);
      if (found == table.end()) {
        ADD_FAILURE() << std::hex << language << std::dec << " lacks message " << id;
        continue;
      }
      EXPECT_EQ(Placeholders(found->second), Placeholders(text)) << std::hex << language << std::dec << ", message " << id;
      // Only message 1 has to differ from English; another message with the same text in both
      // languages passes.
      if (language != kEnglish && id == 1) {
        EXPECT_NE(found->second, text) << std::hex << language << " is English";
      }
    }
  }
  // No table beyond these, which only the loader's fallback could ever reach.
  std::set<WORD> languages;
  for (unsigned block = 1; block <= last / 16 + 1; ++block) {
    EnumResourceLanguagesW(module_, RT_STRING, MAKEINTRESOURCEW(block), NoteLanguage,
                           reinterpret_cast<LONG_PTR>(&languages));
  }
  EXPECT_EQ(languages, std::set<WORD>(kMessageLanguages.begin(), kMessageLanguages.end()));
}

}  // namespace
}  // namespace veltrix

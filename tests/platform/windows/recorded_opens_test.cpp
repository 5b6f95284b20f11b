// What each open of the Windows layer asks for and shares, as CreateFileW is
// called, and what that means when another program has the file open. Wine
// is lenient about some sharing and every access list, so the calls
// themselves are the rows; the holders below are those Wine does enforce.

#include <array>
#include <functional>
#include <optional>

#include "platform/file.h"
#include "platform/file_version.h"
#include "platform/names.h"
#include "platform/replace.h"
#include "tests/platform/windows/recorded.h"

namespace veltrix {
namespace {

using test::CodeOf;
using Open = std::array<std::uint64_t, 4>;  // access, share, disposition, flags

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kShareData = FILE_SHARE_READ | FILE_SHARE_WRITE;

class Opens : public test::Recorded {
 protected:
  // Each open once: a new name tried again after one taken asks the same.
  std::vector<Open> Asked() {
    std::vector<Open> opens;
    for (const auto& call : Of("CreateFileW")) {
      const Open open{call.args[0], call.args[1], call.args[2], call.args[3]};
      if (opens.empty() || opens.back() != open) opens.push_back(open);
    }
    return opens;
  }
};

TEST_F(Opens, EachOpenAsksForWhatItNeedsAndSharesWhatOthersMayDo) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> open;  // on an existing file
    std::vector<Open> asked;
  };
  constexpr DWORD kReparse = FILE_FLAG_OPEN_REPARSE_POINT;
  const Case cases[] = {
      // Reading shares writing, never deletion: an editor saves in place, its
      // delete is refused rather than left pending. The update shares reading only.
      {"OpenForReading", [](const std::string& p) { platform::OpenForReading(p); },
       {{GENERIC_READ, kShareData, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL}}},
      {"OpenForUpdate", [](const std::string& p) { platform::OpenForUpdate(p); },
       {{GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL}}},
      // One new file, or the existing one opened as itself and asked what it is.
      {"CreateForWriting, new", [](const std::string& p) { platform::CreateForWriting(p + ".new"); },
       {{GENERIC_WRITE, FILE_SHARE_READ, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | kReparse}}},
      {"CreateForWriting, existing", [](const std::string& p) { platform::CreateForWriting(p); },
       {{GENERIC_WRITE, FILE_SHARE_READ, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | kReparse},
        {GENERIC_WRITE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | kReparse}}},
      // No data, so in no one's way; a folder too.
      {"VersionAt", [](const std::string& p) { platform::VersionAt(p); },
       {{FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS}}},
      // Rights to carry the access list and owner, to move it and to delete it;
      // reading shared only, so no sweep or writer comes in.
      {"CreateFileBeside", [](const std::string& p) { platform::CreateFileBeside(p); },
       {{GENERIC_READ | GENERIC_WRITE | DELETE | WRITE_DAC | WRITE_OWNER, FILE_SHARE_READ, CREATE_NEW,
         FILE_ATTRIBUTE_NORMAL}}},
      {"CreateScratchFile", [](const std::string&) { platform::CreateScratchFile(); },
       {{GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE}}},
      // The right to delete alone, so that only what refuses deletion answers
      // "denied"; sharing no deletion, it leaves no editor's delete pending.
      {"MayReplace", [](const std::string& p) { platform::MayReplace(p); },
       {{DELETE, kShareData, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL}}},
      {"ResetNameAttributes", [](const std::string& p) { platform::ResetNameAttributes(p); },
       {{FILE_WRITE_ATTRIBUTES, kShareAll, OPEN_EXISTING, kReparse | FILE_FLAG_BACKUP_SEMANTICS}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = File(std::string(c.name).substr(0, 12) + ".cfg");
    Forget();
    c.open(path);
    EXPECT_EQ(Asked(), c.asked);
  }
}

// A link is followed only through a handle that reads no data.
TEST_F(Opens, ALinksTargetIsAskedThroughAHandleThatReadsNoData) {
  const std::string path = File("link.cfg");
  Script().attributesAdded = FILE_ATTRIBUTE_REPARSE_POINT;
  const Open attributesOnly{FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS};
  EXPECT_EQ(platform::RegularFileLength(path), std::optional<std::uint64_t>(4));
  EXPECT_EQ(Asked(), std::vector<Open>{attributesOnly});
  Forget();
  platform::LinkTarget(path);
  EXPECT_EQ(Asked(), std::vector<Open>{attributesOnly});
  ASSERT_EQ(Of("GetFinalPathNameByHandleW").size(), 1u);
  EXPECT_EQ(Of("GetFinalPathNameByHandleW")[0].args[0], VOLUME_NAME_DOS);
}

// An encrypted configuration's new text is never written out in the clear.
TEST_F(Opens, TheNewFileBesideAnEncryptedOneIsCreatedEncrypted) {
  const std::string path = File("veltrix.cfg");
  Script().attributesAdded = FILE_ATTRIBUTE_ENCRYPTED;
  Forget();
  platform::CreateFileBeside(path);
  ASSERT_EQ(Asked().size(), 1u);
  EXPECT_EQ(Asked()[0][3], FILE_ATTRIBUTE_ENCRYPTED);
}

// Devices are turned away before anything asks for their attributes or opens them.
TEST_F(Opens, ADeviceNameIsNeverOpenedNorAskedAbout) {
  for (const char* device : {"NUL", "COM1", "\\\\.\\pipe\\veltrix", "C:\\folder\\CON"}) {
    SCOPED_TRACE(device);
    Forget();
    EXPECT_EQ(platform::RegularFileLength(device), std::nullopt);
    EXPECT_EQ(platform::LookUpName(device).kind, platform::NameKind::Other);
    EXPECT_FALSE(platform::ResetNameAttributes(device));
    EXPECT_TRUE(Of("CreateFileW").empty());
    EXPECT_TRUE(Of("GetFileAttributesExW").empty());
  }
}

// Another program with the file open, as Wine enforces it: the launcher's own
// opens get past a holder that shares what they ask for and asks for nothing
// they do not share: reading past any that may write but not delete, the
// update past readers alone.
TEST_F(Opens, AnotherProgramHoldingTheFileStandsInTheWayOnlyOfWhatItDoesNotShare) {
  struct Holder {
    const char* name;
    DWORD access, share;
    int read, update;  // the code OpenForReading and OpenForUpdate fail with
  };
  const Holder holders[] = {
      {"an editor, sharing all", GENERIC_READ | GENERIC_WRITE, kShareAll, 0, ERROR_SHARING_VIOLATION},
      {"an editor that shares no deletion", GENERIC_READ | GENERIC_WRITE, kShareData, 0, ERROR_SHARING_VIOLATION},
      {"a reader, sharing all", GENERIC_READ, kShareAll, 0, 0},
      {"a program that deletes it when done", GENERIC_READ | DELETE, kShareAll, ERROR_SHARING_VIOLATION,
       ERROR_SHARING_VIOLATION},
      {"a viewer that shares only reading", GENERIC_READ, FILE_SHARE_READ, 0, ERROR_SHARING_VIOLATION},
      {"a writer that shares only writing", GENERIC_WRITE, FILE_SHARE_WRITE, ERROR_SHARING_VIOLATION,
       ERROR_SHARING_VIOLATION},
      {"a program that shares nothing", GENERIC_READ, 0, ERROR_SHARING_VIOLATION, ERROR_SHARING_VIOLATION},
  };
  for (const Holder& h : holders) {
    SCOPED_TRACE(h.name);
    const std::string path = File("held.cfg");
    HANDLE held = ::CreateFileW(platform::Wide(path).c_str(), h.access, h.share, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(CodeOf([&] { platform::OpenForReading(path); }), h.read);
    EXPECT_EQ(CodeOf([&] { platform::OpenForUpdate(path); }), h.update);
    // Its version is asked through no data, past every holder.
    EXPECT_TRUE(platform::VersionAt(path));
    // Held, it may be replaced once the holder lets go.
    EXPECT_TRUE(platform::MayReplace(path));
    CloseHandle(held);
    platform::RemoveFile(path);
  }
}

}  // namespace
}  // namespace veltrix

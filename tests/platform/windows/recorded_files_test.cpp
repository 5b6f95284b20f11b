// The Windows layer's decisions about files, at its calls: which errors it
// retries, takes as "in use" or reports, the fields of a file's version,
// what it carries to a new file and how it puts it in place. Real files
// under Wine; the recorder scripts what Wine never answers.

#include <chrono>
#include <cstring>
#include <functional>
#include <optional>

#include "platform/error.h"
#include "platform/file.h"
#include "platform/file_version.h"
#include "platform/names.h"
#include "platform/replace.h"
#include "platform/unique_name.h"
#include "tests/platform/windows/recorded.h"

namespace veltrix {
namespace {

using namespace std::chrono_literals;
using test::CodeOf;
using Files = test::Recorded;

// Each field of what the system reports for a file: every one that a save or
// a replace changes gives another version, the others none.
TEST_F(Files, EveryFieldThatASaveOrAReplaceChangesMakesAnotherVersion) {
  struct Case {
    const char* field;
    std::function<void(BY_HANDLE_FILE_INFORMATION&)> change;
    bool another;
  };
  const Case cases[] = {
      {"the volume", [](auto& i) { i.dwVolumeSerialNumber ^= 0x10; }, true},
      {"the file id, high", [](auto& i) { i.nFileIndexHigh ^= 1; }, true},
      {"the file id, low", [](auto& i) { i.nFileIndexLow ^= 1; }, true},
      {"the size, high", [](auto& i) { i.nFileSizeHigh ^= 1; }, true},
      {"the size, low", [](auto& i) { i.nFileSizeLow ^= 1; }, true},
      {"the last write, high", [](auto& i) { i.ftLastWriteTime.dwHighDateTime ^= 1; }, true},
      {"the last write, low (100 ns)", [](auto& i) { i.ftLastWriteTime.dwLowDateTime ^= 1; }, true},
      // Reading it, or what only the user sets, leaves the text as it was.
      {"the last access", [](auto& i) { i.ftLastAccessTime.dwLowDateTime ^= 1; }, false},
      {"the creation", [](auto& i) { i.ftCreationTime.dwLowDateTime ^= 1; }, false},
      {"the attributes", [](auto& i) { i.dwFileAttributes ^= FILE_ATTRIBUTE_ARCHIVE; }, false},
      {"the links", [](auto& i) { i.nNumberOfLinks += 1; }, false},
  };
  const std::string path = File("veltrix.cfg");
  platform::File file = platform::OpenForReading(path);
  const platform::FileVersion before = platform::VersionOf(file);
  ASSERT_EQ(platform::VersionAt(path), before);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    Script().information = c.change;
    EXPECT_EQ(platform::VersionOf(file) != before, c.another);
    EXPECT_EQ(platform::VersionAt(path) != before, c.another);
  }
}

// A save that changes the last-write time alone, same file, same size: as a
// user's tool sets it, for real.
TEST_F(Files, ASaveThatChangesOnlyTheLastWriteTimeIsAnotherVersion) {
  const std::string path = File("veltrix.cfg");
  const std::optional<platform::FileVersion> before = platform::VersionAt(path);
  ASSERT_TRUE(before);
  HANDLE h = ::CreateFileW(platform::Wide(path).c_str(), FILE_WRITE_ATTRIBUTES, 7, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  FILETIME written;
  GetFileTime(h, nullptr, nullptr, &written);
  written.dwLowDateTime += 10'000'000;  // a second later
  ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &written));
  CloseHandle(h);
  const std::optional<platform::FileVersion> after = platform::VersionAt(path);
  ASSERT_TRUE(after);
  EXPECT_NE(*after, *before);
  EXPECT_EQ(after->length, before->length);
  EXPECT_EQ(after->id, before->id);
}

TEST_F(Files, AVersionThatCannotBeAskedIsAFailureOrNothing) {
  const std::string path = File("veltrix.cfg");
  platform::File file = platform::OpenForReading(path);
  Fail("GetFileInformationByHandle", ERROR_INVALID_FUNCTION, 0, 2);
  EXPECT_EQ(CodeOf([&] { platform::VersionOf(file); }), ERROR_INVALID_FUNCTION);
  EXPECT_EQ(platform::VersionAt(path), std::nullopt);
  EXPECT_EQ(platform::VersionAt(folder / "missing.cfg"), std::nullopt);
}

// The launchers' lock: one byte far past any end, so it never blocks the data.
TEST_F(Files, TheLockIsOneByteFarPastTheEndAndOnlyTheExclusiveOneExcludes) {
  const std::string path = File("veltrix.cfg");
  // Starts that decide hold it to read under the shared lock; one that
  // rewrites it in place, to write under the exclusive one.
  platform::File file = platform::OpenForReading(path);
  EXPECT_TRUE(platform::LockWithin(file, platform::FileLock::Shared, 0ms));
  platform::File other = platform::OpenForReading(path);
  EXPECT_TRUE(platform::LockWithin(other, platform::FileLock::Shared, 0ms));
  const auto locks = Of("LockFileEx");
  ASSERT_EQ(locks.size(), 2u);
  // flags, length low, length high, offset low, offset high
  EXPECT_EQ(locks[0].args, (std::vector<std::uint64_t>{LOCKFILE_FAIL_IMMEDIATELY, 1, 0, 0, 0x7FFFFFFF}));
  platform::File third = platform::OpenForUpdate(path);
  Forget();
  EXPECT_FALSE(platform::LockWithin(third, platform::FileLock::Exclusive, 30ms));
  ASSERT_FALSE(Of("LockFileEx").empty());
  EXPECT_EQ(Of("LockFileEx")[0].args[0], LOCKFILE_FAIL_IMMEDIATELY | LOCKFILE_EXCLUSIVE_LOCK);
  // Reading and writing the data go on under the lock.
  platform::WriteAll(third, "TEXT");
  platform::Close(file);
  platform::Close(other);
  EXPECT_TRUE(platform::LockWithin(third, platform::FileLock::Exclusive, 0ms));
  platform::Close(third);
  EXPECT_EQ(test::ReadBytes(path), std::optional<std::string>("TEXT"));
}

// Another holder's lock is waited for; any other failure ends the wait at once.
TEST_F(Files, ALockViolationIsWaitedOutAndAnyOtherFailureIsNoLock) {
  const std::string path = File("veltrix.cfg");
  platform::File file = platform::OpenForUpdate(path);
  Fail("LockFileEx", ERROR_LOCK_VIOLATION, 0, 2);
  EXPECT_TRUE(platform::LockWithin(file, platform::FileLock::Exclusive, 1000ms));
  EXPECT_EQ(Of("LockFileEx").size(), 3u);
  platform::Close(file);
  file = platform::OpenForUpdate(path);
  Forget();
  Fail("LockFileEx", ERROR_INVALID_FUNCTION, 0, 100);
  EXPECT_FALSE(platform::LockWithin(file, platform::FileLock::Exclusive, 1000ms));
  EXPECT_EQ(Of("LockFileEx").size(), 1u);
}

// Each file operation that fails reports the system's own code, naming the file.
TEST_F(Files, EachFailingOperationReportsTheSystemsCodeNamingTheFile) {
  struct Case {
    const char* call;
    std::function<void(platform::File&)> operation;
  };
  const Case cases[] = {
      {"ReadFile", [](platform::File& f) { char b[4]; platform::ReadSome(f, b); }},
      {"WriteFile", [](platform::File& f) { platform::WriteAll(f, "x"); }},
      {"SetEndOfFile", [](platform::File& f) { platform::EndFileHere(f); }},
      {"FlushFileBuffers", [](platform::File& f) { platform::FlushToDisk(f); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    const std::string path = File("veltrix.cfg");
    platform::File file = platform::CreateForWriting(path);
    Fail(c.call, ERROR_DISK_FULL);
    try {
      c.operation(file);
      ADD_FAILURE() << "a failed " << c.call << " was taken as done";
    } catch (const platform::SystemError& failure) {
      EXPECT_EQ(failure.code().value(), ERROR_DISK_FULL);
      EXPECT_EQ(failure.path(), path);
    }
  }
}

// The old file's bytes are copied from where they are asked, however the
// copy ends, and the reader's own position stays.
TEST_F(Files, ACopyPastTheEndStopsThereAndAReadFailureIsReported) {
  const std::string path = File("veltrix.cfg", "0123456789");
  platform::File from = platform::OpenForReading(path);
  char two[2];
  ASSERT_EQ(platform::ReadSome(from, two), 2u);
  const std::string copy = folder / "copy.cfg";
  {
    platform::File to = platform::CreateForWriting(copy);
    EXPECT_EQ(platform::CopyRange(from, 6, 100, to), 4u);
    platform::Close(to);
  }
  EXPECT_EQ(test::ReadBytes(copy), std::optional<std::string>("6789"));
  char next[3];
  ASSERT_EQ(platform::ReadSome(from, next), 3u);
  EXPECT_EQ(std::string(next, 3), "234");
  platform::File to = platform::CreateForWriting(folder / "second.cfg");
  Fail("ReadFile", ERROR_NETNAME_DELETED);
  EXPECT_EQ(CodeOf([&] { platform::CopyRange(from, 0, 4, to); }), ERROR_NETNAME_DELETED);
}

// A volume that fills up part-way through the reservation leaves the file
// with its old bytes alone, and says so.
TEST_F(Files, AReservationThatDoesNotFitLeavesTheOldBytesAlone) {
  const std::string path = File("veltrix.cfg", "old text");
  platform::File file = platform::OpenForUpdate(path);
  platform::SeekTo(file, 3);
  Fail("WriteFile", ERROR_DISK_FULL, 1);
  EXPECT_EQ(CodeOf([&] { platform::ReserveLength(file, 200'000); }), ERROR_DISK_FULL);
  platform::Close(file);
  EXPECT_EQ(test::ReadBytes(path), std::optional<std::string>("old text"));
  // Reserved, it is that long with its bytes kept, and written from where it stood.
  file = platform::OpenForUpdate(path);
  platform::SeekTo(file, 3);
  platform::ReserveLength(file, 20);
  platform::WriteAll(file, "NEW");
  platform::Close(file);
  EXPECT_EQ(test::ReadBytes(path), std::optional<std::string>(std::string("oldNEWxt") + std::string(12, '\0')));
}

// Only a regular file with no other name is written over.
TEST_F(Files, ANameThatIsALinkOrHasAnotherNameIsNeverWrittenOver) {
  struct Case {
    const char* what;
    std::function<void(BY_HANDLE_FILE_INFORMATION&)> is;
  };
  const Case cases[] = {
      {"a hard link", [](auto& i) { i.nNumberOfLinks = 2; }},
      {"a reparse point", [](auto& i) { i.dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT; }},
      {"a folder", [](auto& i) { i.dwFileAttributes |= FILE_ATTRIBUTE_DIRECTORY; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = File("veltrix.cfg", "theirs");
    Script().information = c.is;
    EXPECT_EQ(CodeOf([&] { platform::CreateForWriting(path); }), ERROR_FILE_EXISTS);
    Script().information = nullptr;
    EXPECT_EQ(test::ReadBytes(path), std::optional<std::string>("theirs"));
  }
  // A name that opens something else than a file on disk: a pipe, a device.
  for (const DWORD type : {DWORD{FILE_TYPE_PIPE}, DWORD{FILE_TYPE_CHAR}}) {
    const std::string path = File("veltrix.cfg", "theirs");
    Script().fileType = type;
    EXPECT_EQ(CodeOf([&] { platform::CreateForWriting(path); }), ERROR_FILE_EXISTS) << type;
    // Nor is a link to one a file.
    Script().attributesAdded = FILE_ATTRIBUTE_REPARSE_POINT;
    EXPECT_EQ(platform::RegularFileLength(path), std::nullopt);
    Script().attributesAdded.reset();
    Script().fileType.reset();
    EXPECT_EQ(test::ReadBytes(path), std::optional<std::string>("theirs"));
  }
}

// An existing file that cannot be emptied is a failure, and keeps its bytes.
TEST_F(Files, AnExistingFileThatCannotBeEmptiedIsAFailure) {
  const std::string path = File("veltrix.cfg", "theirs");
  Fail("SetEndOfFile", ERROR_ACCESS_DENIED);
  EXPECT_EQ(CodeOf([&] { platform::CreateForWriting(path); }), ERROR_ACCESS_DENIED);
  EXPECT_EQ(test::ReadBytes(path), std::optional<std::string>("theirs"));
  EXPECT_TRUE(platform::RemoveFile(path)) << "its handle, which shares no deletion, was left open";
}

// A name taken is tried again under another; a folder that refuses new files
// is "not here"; anything else is reported.
TEST_F(Files, TheNewFileBesideRetriesATakenNameAndTellsARefusalFromAFailure) {
  const std::string path = File("veltrix.cfg");
  Fail("CreateFileW", ERROR_FILE_EXISTS);
  Fail("CreateFileW", ERROR_ALREADY_EXISTS);
  std::optional<platform::File> beside = platform::CreateFileBeside(path);
  ASSERT_TRUE(beside);
  const auto tried = Of("CreateFileW");
  ASSERT_EQ(tried.size(), 3u);
  EXPECT_NE(tried[0].name, tried[1].name);
  EXPECT_NE(tried[1].name, tried[2].name);
  platform::DiscardFileBeside(*beside);
  for (const DWORD refused : {DWORD{ERROR_ACCESS_DENIED}, DWORD{ERROR_WRITE_PROTECT}}) {
    Fail("CreateFileW", refused);
    EXPECT_FALSE(platform::CreateFileBeside(path)) << refused;
  }
  for (const DWORD failed : {DWORD{ERROR_DISK_FULL}, DWORD{ERROR_SHARING_VIOLATION}, DWORD{ERROR_PATH_NOT_FOUND}}) {
    Fail("CreateFileW", failed);
    EXPECT_EQ(CodeOf([&] { platform::CreateFileBeside(path); }), static_cast<int>(failed));
  }
  // The scratch file has nowhere else to go: a refusal is reported too.
  Fail("CreateFileW", ERROR_ACCESS_DENIED);
  EXPECT_EQ(CodeOf([] { platform::CreateScratchFile(); }), ERROR_ACCESS_DENIED);
  EXPECT_EQ(test::Names(folder.path()), std::vector<std::string>{"veltrix.cfg"});
}

TEST_F(Files, ATemporaryFolderTooLongOrMissingIsReported) {
  Script().tempPath = L"C:\\" + std::wstring(300, L'a') + L"\\";
  EXPECT_EQ(CodeOf([] { platform::CreateScratchFile(); }), ERROR_FILENAME_EXCED_RANGE);
  Script().tempPath.reset();
  Fail("GetTempPathW", ERROR_ENVVAR_NOT_FOUND);
  EXPECT_EQ(CodeOf([] { platform::CreateScratchFile(); }), ERROR_ENVVAR_NOT_FOUND);
}

// Pending deletion from its making until it is moved, and again when a move fails.
TEST_F(Files, TheNewFileIsPendingDeletionUntilItIsMovedAndAgainWhenTheMoveFails) {
  const std::string path = File("veltrix.cfg", "old");
  std::optional<platform::File> beside = platform::CreateFileBeside(path);
  ASSERT_TRUE(beside);
  platform::WriteAll(*beside, "new");
  const auto pending = [&] {
    std::vector<std::uint64_t> flags;
    for (const auto& c : Of("SetFileInformationByHandle")) {
      if (c.args[0] == FileDispositionInfo) flags.push_back(c.args[1]);
    }
    return flags;
  };
  EXPECT_EQ(pending(), std::vector<std::uint64_t>{1});
  Forget();
  Fail("SetFileInformationByHandle", ERROR_ACCESS_DENIED, 1);  // the rename
  EXPECT_EQ(CodeOf([&] { platform::MoveOver(*beside, path); }), ERROR_ACCESS_DENIED);
  EXPECT_EQ(pending(), (std::vector<std::uint64_t>{0, 1}));
  Forget();
  platform::MoveOver(*beside, path);
  EXPECT_EQ(pending(), std::vector<std::uint64_t>{0});
  for (const auto& c : Of("SetFileInformationByHandle")) {
    if (c.args[0] != FileRenameInfo) continue;
    EXPECT_EQ(c.args[1], 1u) << "replaces what is there";
    EXPECT_EQ(c.args[2], 0u) << "a full path, from no folder handle";
    EXPECT_EQ(c.texts[0], platform::Wide(path));
  }
  platform::Close(*beside);
  EXPECT_EQ(test::ReadBytes(path), std::optional<std::string>("new"));
  EXPECT_EQ(test::Names(folder.path()), std::vector<std::string>{"veltrix.cfg"});
}

// Still pending, a moved file would take the configuration with it when closed.
TEST_F(Files, AFileWhoseDeleteCannotBeTakenBackIsNeverMoved) {
  const std::string path = File("veltrix.cfg", "old");
  std::optional<platform::File> beside = platform::CreateFileBeside(path);
  ASSERT_TRUE(beside);
  Forget();
  Fail("SetFileInformationByHandle", ERROR_INVALID_PARAMETER);
  Script().deletePending = true;  // as Windows reports it
  EXPECT_EQ(CodeOf([&] { platform::MoveOver(*beside, path); }), ERROR_INVALID_PARAMETER);
  for (const auto& c : Of("SetFileInformationByHandle")) EXPECT_NE(c.args[0], FileRenameInfo);
  platform::DiscardFileBeside(*beside);
  EXPECT_EQ(test::ReadBytes(path), std::optional<std::string>("old"));
  EXPECT_EQ(test::Names(folder.path()), std::vector<std::string>{"veltrix.cfg"});
}

// What a replace carries: attributes but read-only, the creation time, the
// owner, group and access list, or the access list alone without the privilege.
TEST_F(Files, TheNewFileTakesTheAttributesButReadOnlyTheCreationTimeAndTheAccessList) {
  const std::string path = File("veltrix.cfg", "old");
  platform::File from = platform::OpenForReading(path);
  std::optional<platform::File> to = platform::CreateFileBeside(path);
  ASSERT_TRUE(to);
  FILETIME created{0x12345678, 0x01D00000};
  Script().information = [&](BY_HANDLE_FILE_INFORMATION& i) {
    i.dwFileAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                         FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_TEMPORARY;
    i.ftCreationTime = created;
  };
  Fail("SetSecurityInfo", ERROR_INVALID_OWNER);
  Forget();
  platform::CarryIdentity(from, *to);
  std::vector<std::vector<std::uint64_t>> basics;
  for (const auto& c : Of("SetFileInformationByHandle")) {
    if (c.args[0] == FileBasicInfo) basics.emplace_back(c.args.begin() + 1, c.args.end());
  }
  // attributes, creation, last access, last write, change: times of zero stay as they are
  const std::uint64_t creation = (std::uint64_t{created.dwHighDateTime} << 32) | created.dwLowDateTime;
  EXPECT_EQ(basics, (std::vector<std::vector<std::uint64_t>>{
                        {FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                             FILE_ATTRIBUTE_NOT_CONTENT_INDEXED,
                         creation, 0, 0, 0}}));
  const auto security = Of("SetSecurityInfo");
  ASSERT_GE(security.size(), 2u);
  constexpr std::uint64_t kInheritance = PROTECTED_DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION;
  const std::uint64_t all = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  // parts, then whether an owner, a group, an access list, a label was given
  EXPECT_EQ(security[0].args[0] & ~kInheritance, all);
  EXPECT_NE(security[0].args[0] & kInheritance, 0u);
  EXPECT_EQ(security[1].args[0] & ~kInheritance, std::uint64_t{DACL_SECURITY_INFORMATION});
  EXPECT_EQ(security[1].args[0] & kInheritance, security[0].args[0] & kInheritance);
  EXPECT_EQ(security[1].args, (std::vector<std::uint64_t>{security[1].args[0], 0, 0, 1, 0}));
  platform::DiscardFileBeside(*to);
}

// The integrity label goes on its own, so that a label this process may not
// set costs nothing else; a file with none gets none.
TEST_F(Files, TheIntegrityLabelIsCarriedOnItsOwn) {
  const std::string path = File("veltrix.cfg", "old");
  platform::File from = platform::OpenForReading(path);
  std::optional<platform::File> to = platform::CreateFileBeside(path);
  ASSERT_TRUE(to);
  const auto labels = [] {
    int n = 0;
    for (const auto& c : test::recorder::CallsOf("SetSecurityInfo")) {
      if (c.args[0] == LABEL_SECURITY_INFORMATION) {
        EXPECT_EQ(c.args[4], 1u) << "the label given";
        ++n;
      }
    }
    return n;
  };
  Script().label = L"S:(ML;;NW;;;ME)";  // medium integrity: no write up
  Fail("SetSecurityInfo", ERROR_PRIVILEGE_NOT_HELD, 0, 3);  // not even the access list could be set
  platform::CarryIdentity(from, *to);
  EXPECT_EQ(labels(), 1);
  Forget();
  Script().label = L"S:";  // none
  platform::CarryIdentity(from, *to);
  EXPECT_EQ(labels(), 0);
  platform::DiscardFileBeside(*to);
}

// A file nothing refuses to hold gets its attributes back in place, itself and not its target.
TEST_F(Files, ResettingANamesAttributesMakesItNormalAndLeavesItsTimes) {
  const std::string path = File("veltrix.cfg");
  test::SetHiddenSystem(path);
  test::SetReadOnly(path, true);
  const std::optional<platform::FileVersion> before = platform::VersionAt(path);
  EXPECT_TRUE(platform::ResetNameAttributes(path));
  EXPECT_FALSE(test::IsReadOnly(path));
  EXPECT_FALSE(test::IsHiddenOrSystem(path));
  EXPECT_EQ(platform::VersionAt(path), before);
  const auto basic = Of("SetFileInformationByHandle");
  ASSERT_EQ(basic.size(), 1u);
  EXPECT_EQ(basic[0].args, (std::vector<std::uint64_t>{FileBasicInfo, FILE_ATTRIBUTE_NORMAL, 0, 0, 0, 0}));
  test::SetReadOnly(path, true);
  EXPECT_TRUE(platform::ResetAttributes(path));
  EXPECT_FALSE(test::IsReadOnly(path));
}

// Answers of the open for deletion: only a refusal keeps the file from being replaced.
TEST_F(Files, OnlyAFileThatRefusesDeletionMayNotBeReplaced) {
  const std::string path = File("veltrix.cfg");
  EXPECT_TRUE(platform::MayReplace(path));
  EXPECT_TRUE(platform::MayReplace(folder / "missing.cfg"));
  for (const auto& [code, may] : {std::pair<DWORD, bool>{ERROR_ACCESS_DENIED, false},
                                  {ERROR_SHARING_VIOLATION, true}, {ERROR_LOCK_VIOLATION, true},
                                  {ERROR_FILE_NOT_FOUND, true}, {ERROR_INVALID_FUNCTION, true}}) {
    Fail("CreateFileW", code);
    EXPECT_EQ(platform::MayReplace(path), may) << code;
  }
}

TEST_F(Files, OnlyAnotherHoldersRefusalsAreTriedAgain) {
  for (const int code : std::initializer_list<int>{ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION, ERROR_ACCESS_DENIED}) {
    EXPECT_TRUE(platform::IsSharingConflict(code)) << code;
  }
  for (const int code : std::initializer_list<int>{0, ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_FILE_EXISTS, ERROR_DISK_FULL,
                         ERROR_WRITE_PROTECT, ERROR_NOT_SAME_DEVICE}) {
    EXPECT_FALSE(platform::IsSharingConflict(code)) << code;
  }
}

// Beside the configuration a user may keep files of their own: only the names
// a start gives its new files go, and only once no one holds them.
TEST_F(Files, OnlyTheLaunchersOwnLeftoversGoNeverAUsersFilesBesideThem) {
  const std::string path = File("veltrix.cfg", "config");
  const std::string gone1 = platform::UniqueName(path, 0x1a2b), gone2 = platform::UniqueName(path, 7);
  const std::string held = platform::UniqueName(path, 0x99);
  for (const std::string& leftover : {gone1, gone2, held}) test::WriteBytes(leftover, "left");
  const std::vector<std::string> users = {"veltrix.cfg.bak", "veltrix.cfg.tmp", "veltrix.cfg.old.tmp",
                                          "veltrix.cfg.12-x.tmp", "veltrix.cfg.1a2b-0.tmp.txt", "other.cfg.1a2b-0.tmp",
                                          "veltrix.cfg~"};
  for (const std::string& name : users) test::WriteBytes(folder / name, "mine");
  HANDLE holder = ::CreateFileW(platform::Wide(held).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  platform::RemoveLeftoversBeside(path);
  CloseHandle(holder);
  EXPECT_FALSE(test::Exists(gone1));
  EXPECT_FALSE(test::Exists(gone2));
  EXPECT_TRUE(test::Exists(held));
  for (const std::string& name : users) EXPECT_EQ(test::ReadBytes(folder / name), std::optional<std::string>("mine")) << name;
  EXPECT_EQ(test::ReadBytes(path), std::optional<std::string>("config"));
}

// A link to a folder goes as a link; a folder itself never.
TEST_F(Files, RemovingAFileNeverRemovesAFolderButALinkToOne) {
  const std::string sub = folder / "sub";
  test::MakeFolder(sub);
  EXPECT_FALSE(platform::RemoveFile(sub));
  EXPECT_TRUE(Of("RemoveDirectoryW").empty());
  EXPECT_TRUE(test::Exists(sub));
  Script().attributesAdded = FILE_ATTRIBUTE_REPARSE_POINT;
  EXPECT_TRUE(platform::RemoveFile(sub));
  EXPECT_FALSE(test::Exists(sub));
  Script().attributesAdded.reset();
  const std::string file = File("x.cfg");
  EXPECT_TRUE(platform::RemoveFile(file));
  EXPECT_FALSE(test::Exists(file));
}

// The final path in its everyday form.
TEST_F(Files, ALinksTargetComesInItsEverydayForm) {
  const std::string path = File("link.cfg");
  EXPECT_EQ(platform::LinkTarget(path), std::nullopt);  // not a link
  EXPECT_TRUE(Of("CreateFileW").empty());
  Script().attributesAdded = FILE_ATTRIBUTE_REPARSE_POINT;
  Script().finalPath = L"\\\\?\\UNC\\server\\share\\veltrix.cfg";
  EXPECT_EQ(platform::LinkTarget(path), std::optional<std::string>("\\\\server\\share\\veltrix.cfg"));
  Script().finalPath = L"\\\\?\\D:\\Veltrix\\lib\\veltrix.cfg";
  EXPECT_EQ(platform::LinkTarget(path), std::optional<std::string>("D:\\Veltrix\\lib\\veltrix.cfg"));
  Script().finalPath = L"D:\\" + std::wstring(400, L'a');
  EXPECT_EQ(platform::LinkTarget(path), std::optional<std::string>("D:\\" + std::string(400, 'a')));
}

}  // namespace
}  // namespace veltrix

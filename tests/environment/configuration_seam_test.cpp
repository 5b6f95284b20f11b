// The configuration's rewrite against the rules of a Windows volume that Wine
// does not enforce: other processes holding the file, read-only files,
// folders that take no new file, and the locks that keep starts apart. The
// real logic runs over tests/support's VirtualDisk in place of the platform's
// files, with the other processes and the clock scripted.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "environment/configuration.h"
#include "tests/support/virtual_disk.h"

namespace veltrix {
namespace {

using namespace std::chrono_literals;
using platform::FileLock;
using test::Handle;
using Strings = std::vector<std::string>;

const std::string kInstall = "C:\\Veltrix";
const std::string kLib = kInstall + "\\lib";
const std::string kConfig = ConfigurationPath(kInstall);
const std::string R = "C:\\Program Files\\POV-Ray\\bin\\pvengine.exe";
const std::string kStale = "a=1\r\nD:\\old\\bin\\pvengine.exe\r\nrecent=C:\\scenes\\one.pov\r\nb=2\r\n";
const std::string kSynced = "a=1\r\n" + R + "\r\nrecent=C:\\scenes\\one.pov\r\nb=2\r\n\r\n";
// The file pointed at another user's renderer, which lives elsewhere.
const std::string kTheirs = "a=1\r\nE:\\POV\\bin\\pvengine.exe\r\nrecent=C:\\scenes\\one.pov\r\nb=2\r\n";
constexpr int kOther = 2;
// How a start shares the file it reads, and the one it rewrites in place.
constexpr unsigned kStartsShare = test::kShareRead | test::kShareWrite;
constexpr unsigned kRewriteShare = test::kShareRead;
// How the editor's runtime holds and saves its configuration.
constexpr unsigned kEditorsShare = test::kShareRead | test::kShareWrite;
// Where another start rewriting the file in place to kTheirs has got to.
const std::size_t kTheirsCut = kTheirs.find("recent") + 4;

class ConfigurationSeam : public ::testing::Test {
 protected:
  void SetUp() override { disk.AddFile(kConfig, kStale); }

  Handle HeldBy(unsigned access, unsigned share) { return disk.Open(kOther, kConfig, access, share); }
  // Another start, under its exclusive lock, has overwritten the file up to kTheirsCut.
  Handle RewritingInPlaceElsewhere() {
    const Handle other = HeldBy(test::kWrite, kRewriteShare);
    EXPECT_TRUE(disk.Lock(other, FileLock::Exclusive));
    disk.WriteAt(other, 0, kTheirs.substr(0, kTheirsCut));
    return other;
  }
  // The start fails with the system's code, naming the configuration.
  static void ExpectFailure(int code) {
    try {
      SyncConfiguration(ConfigurationAt(kConfig), R);
      ADD_FAILURE() << "a configuration that could not be synced was reported as synced";
    } catch (const std::system_error& failure) {
      EXPECT_EQ(failure.code().value(), code);
      EXPECT_NE(std::string(failure.what()).find("\"" + kConfig + "\""), std::string::npos) << failure.what();
    }
  }
  // The editor, still running from an earlier start, saves `text`: by moving
  // a new file of its own over the configuration, or by writing it in place.
  void EditorSaves(const std::string& text, bool byMove) {
    if (byMove) {
      const Handle saving = disk.OpenAs(kOther, kLib + "\\veltrix.cfg.saving", test::kRead | test::kWrite | test::kDelete,
                                        test::kShareAll, test::VirtualDisk::Disposition::CreateNew, "Cannot create");
      disk.WriteAt(saving, 0, text);
      disk.Move(saving, kConfig);
      disk.Close(saving);
    } else {
      const Handle editor = HeldBy(test::kRead | test::kWrite, test::kShareAll);
      disk.WriteAt(editor, 0, text);
      disk.Truncate(editor, text.size());
      disk.Close(editor);
    }
  }
  // Runs `action` the first `times` times the launcher makes a call that begins with `op`.
  void OnCall(const std::string& op, std::function<void()> action, int times = 1) {
    disk.onCall = [op, action, left = times](const std::string& call) mutable {
      if (left > 0 && call.starts_with(op + " ")) {
        --left;
        action();
      }
    };
  }
  // The editor saves by a move, where the folder may take no new file from
  // the launcher but takes one from the editor (run with other rights).
  void SavesByMove(const std::string& text) {
    test::Node& lib = *disk.Find(kLib);
    const bool takes = std::exchange(lib.takesNewFiles, true);
    EditorSaves(text, true);
    disk.Find(kLib)->takesNewFiles = takes;
  }
  void ExpectNothingLeft() {
    EXPECT_EQ(disk.Names(kLib), Strings{"veltrix.cfg"});
    EXPECT_EQ(disk.Names(disk.temporaryFolder), Strings{});
  }

  test::VirtualDisk disk;
};

TEST_F(ConfigurationSeam, AReadOnlyConfigurationIsResetBeforeTheNewOneMovesOverIt) {
  test::Node& config = *disk.Find(kConfig);
  config.readOnly = config.hidden = config.system = true;
  SyncConfiguration(ConfigurationAt(kConfig), R);
  EXPECT_EQ(disk.Read(kConfig), kSynced);
  EXPECT_EQ(disk.Count("MoveOver", kConfig), 1);
  EXPECT_FALSE(disk.Find(kConfig)->readOnly);
  ExpectNothingLeft();
}

// Until the start that moved it closes it, the new file is open with the
// right to delete it, which a start's reading handle does not share: another
// start deciding in that moment is refused for sharing, and only until then.
TEST_F(ConfigurationSeam, AnotherStartIsRefusedTheFileTheMomentItIsInPlaceOnlyUntilItsMoverClosesIt) {
  const auto openAsAStart = [&] { disk.Close(disk.Open(kOther, kConfig, test::kRead, kStartsShare)); };
  std::optional<int> refusedWith;
  disk.afterMove = [&] {
    try {
      openAsAStart();
    } catch (const std::system_error& failure) {
      refusedWith = failure.code().value();
    }
  };
  SyncConfiguration(ConfigurationAt(kConfig), R);
  EXPECT_EQ(refusedWith, test::win::kSharingViolation);
  EXPECT_NO_THROW(openAsAStart());
  EXPECT_EQ(disk.Read(kConfig), kSynced);
  ExpectNothingLeft();
}

// Another start holds the file for a moment with the right to delete it
// (asking whether it may, or its text just put in place): an open that it
// refused, to read or to rewrite in place, is tried again within the budget;
// held so for good, the start fails naming the file it could not read.
TEST_F(ConfigurationSeam, AnOpenRefusedByAHolderOfTheRightToDeleteIsTriedAgainWithinTheBudget) {
  const Handle moment = HeldBy(test::kRead | test::kDelete, test::kShareAll);
  disk.LetGoAfterRefusing(moment, 2);
  SyncConfiguration(ConfigurationAt(kConfig), R);
  EXPECT_EQ(disk.Read(kConfig), kSynced);
  EXPECT_EQ(disk.Count("OpenForReading", kConfig), 3);
  ExpectNothingLeft();

  disk.AddFile(kConfig, kStale);
  const Handle forGood = HeldBy(test::kRead | test::kDelete, test::kShareAll);
  const test::Clock began = disk.now;
  ExpectFailure(test::win::kSharingViolation);
  EXPECT_GE(disk.now - began, 2s);
  EXPECT_LE(disk.now - began, 5s);
  EXPECT_EQ(disk.Read(kConfig), kStale);
  disk.Close(forGood);
  ExpectNothingLeft();

  disk.AddFile(kConfig, kStale);
  disk.Find(kLib)->takesNewFiles = false;
  OnCall("OpenForUpdate", [&] { disk.LetGoAfterRefusing(HeldBy(test::kRead | test::kDelete, test::kShareAll), 1); });
  SyncConfiguration(ConfigurationAt(kConfig), R);
  EXPECT_EQ(disk.Read(kConfig), kSynced);
  EXPECT_EQ(disk.Count("OpenForUpdate", kConfig), 2);
  ExpectNothingLeft();
}

// An editor that saves by deleting the file and creating it again, while a
// start holds it. Were the delete taken, it would stay pending while the
// start holds the file, the name with it (the delete rules before Windows
// 10's, FAT, network shares): the create is refused, and the file goes when
// the start closes it. The start's handles share no deletion, so the delete
// is refused instead and the file stays; once the start holds nothing, the
// delete and the create both go through and the start decides again on
// what was saved.
TEST_F(ConfigurationSeam, AnEditorsDeleteAndCreateWhileAStartHoldsTheFileNeverLeavesItGone) {
  const std::string saved = "a=1\r\nD:\\old\\bin\\pvengine.exe\r\nrecent=C:\\scenes\\two.pov\r\nb=2\r\n";
  const std::string savedSynced = "a=1\r\n" + R + "\r\nrecent=C:\\scenes\\two.pov\r\nb=2\r\n\r\n";
  struct Case {
    const char* name;
    bool takesNewFiles;  // else the file is rewritten in place
    const char* when;    // the start's call at which the editor saves
    bool held;           // the start holds the file then
  };
  for (const Case& c : {Case{"while the start waits for its lock", true, "LockShared", true},
                        Case{"while the start copies", true, "CreateFileBeside", true},
                        Case{"while the start rewrites in place", false, "ReserveLength", true},
                        Case{"between the copy and the replace", true, "FlushToDisk", false}}) {
    SCOPED_TRACE(c.name);
    disk.AddFile(kConfig, kStale);
    disk.Find(kLib)->takesNewFiles = c.takesNewFiles;
    std::optional<bool> deleted;
    bool created = false;
    OnCall(c.when, [&] {
      deleted = disk.Delete(kConfig);
      if (!*deleted) return;
      try {
        const Handle editor = disk.OpenAs(kOther, kConfig, test::kWrite, test::kShareRead,
                                          test::VirtualDisk::Disposition::OpenOrCreate, "Cannot create");
        disk.WriteAt(editor, 0, saved);
        disk.Close(editor);
        created = true;
      } catch (const std::system_error&) {
      }
    });
    std::string failure;
    try {
      SyncConfiguration(ConfigurationAt(kConfig), R);
    } catch (const std::system_error& error) {
      failure = error.what();
    }
    EXPECT_EQ(failure, "");
    ASSERT_TRUE(deleted.has_value());
    EXPECT_EQ(*deleted, !c.held);
    EXPECT_EQ(created, *deleted) << "deleted, and the name still taken";
    EXPECT_EQ(disk.Read(kConfig), c.held ? kSynced : savedSynced);
    ExpectNothingLeft();
  }
}

TEST_F(ConfigurationSeam, AReplaceRefusedWhileAnotherProcessHoldsTheFileIsTriedAgain) {
  // An editor or a scanner reading the file without sharing its deletion.
  disk.LetGoAfterRefusing(HeldBy(test::kRead, test::kShareRead | test::kShareWrite), 2);
  SyncConfiguration(ConfigurationAt(kConfig), R);
  EXPECT_EQ(disk.Read(kConfig), kSynced);
  EXPECT_EQ(disk.Count("MoveOver", kConfig), 3);
  ExpectNothingLeft();
}

TEST_F(ConfigurationSeam, AStartThatPutTheSameTextInPlaceWhileTheReplaceWaitedEndsTheRetries) {
  const Handle other = HeldBy(test::kRead | test::kWrite, test::kShareRead | test::kShareWrite);
  disk.LetGoAfterRefusing(other, 1, [&] {
    disk.WriteAt(other, 0, kSynced);
    disk.Truncate(other, kSynced.size());
  });
  SyncConfiguration(ConfigurationAt(kConfig), R);
  EXPECT_EQ(disk.Read(kConfig), kSynced);
  EXPECT_EQ(disk.Count("MoveOver", kConfig), 1);
  ExpectNothingLeft();
}

// While the replace waits, another start begins rewriting the file in place.
// Asking again whether the file is stale waits for that rewrite too, and
// finds the work done rather than a half-written file.
TEST_F(ConfigurationSeam, ARetryThatMeetsAnotherStartRewritingInPlaceWaitsForItAndFindsTheWorkDone) {
  Handle other = 0;
  const std::size_t cut = kSynced.find(R);  // it has written the lines before the renderer line
  disk.LetGoAfterRefusing(HeldBy(test::kRead, test::kShareRead | test::kShareWrite), 1, [&] {
    other = HeldBy(test::kWrite, kRewriteShare);
    disk.Lock(other, FileLock::Exclusive);
    disk.WriteAt(other, 0, kSynced.substr(0, cut));
    disk.At(disk.now + 100ms, [&] {
      disk.WriteAt(other, cut, kSynced.substr(cut));
      disk.Close(other);
    });
  });
  SyncConfiguration(ConfigurationAt(kConfig), R);
  disk.Settle();
  EXPECT_EQ(disk.Read(kConfig), kSynced);
  EXPECT_EQ(disk.Count("MoveOver", kConfig), 1);
  EXPECT_EQ(disk.Count("OpenForUpdate", kConfig), 0);
  ExpectNothingLeft();
}

// Once the retries are spent the file is rewritten where it stands, as far as
// the holder shares writing it.
TEST_F(ConfigurationSeam, AFileHeldOpenForGoodIsRewrittenInPlaceOnceTheRetriesAreSpentOrFailsNamingIt) {
  HeldBy(test::kRead, test::kShareRead | test::kShareWrite);
  SyncConfiguration(ConfigurationAt(kConfig), R);
  EXPECT_EQ(disk.Read(kConfig), kSynced);
  EXPECT_GT(disk.Count("MoveOver", kConfig), 2);
  // The retries spanned the wait, on the disk's clock.
  EXPECT_GE(disk.now, 2s);
  EXPECT_LE(disk.now, 5s);
  ExpectNothingLeft();
}

// The editor keeps its configuration open to save through it, sharing
// reading and writing; or another program holds it to read, sharing no
// writing. A start that must rewrite the file in place (the folder takes no
// new file, or the holder refuses the rename for the whole budget) is refused
// it for sharing, since the editor's next save would write into its text. It
// tries again within the budget; refused to the end, it leaves the file as it
// stands and goes on without a failure, for a later start to bring it up to
// date.
TEST_F(ConfigurationSeam, AStartRefusedTheFileToRewriteItInPlaceLeavesItAsItStands) {
  struct Case {
    const char* name;
    bool takesNewFiles;
    unsigned access;
    unsigned share;
  };
  constexpr unsigned kEditors = test::kRead | test::kWrite;
  for (const Case& c : {Case{"the editor holds it, the folder takes no new file", false, kEditors, kEditorsShare},
                        Case{"the editor holds it, the rename refused", true, kEditors, kEditorsShare},
                        Case{"held to read, sharing no writing", false, test::kRead, test::kShareRead}}) {
    SCOPED_TRACE(c.name);
    disk.AddFile(kConfig, kStale);
    disk.Find(kLib)->takesNewFiles = c.takesNewFiles;
    disk.calls.clear();
    const Handle holder = HeldBy(c.access, c.share);
    const test::Clock began = disk.now;
    EXPECT_NO_THROW(SyncConfiguration(ConfigurationAt(kConfig), R));
    EXPECT_EQ(disk.Read(kConfig), kStale);
    EXPECT_GT(disk.Count("OpenForUpdate", kConfig), 0);
    EXPECT_EQ(disk.Count("ReserveLength", kConfig), 0);
    EXPECT_GE(disk.now - began, 2s);
    EXPECT_LE(disk.now - began, 5s);
    disk.Close(holder);
    ExpectNothingLeft();

    // Let go within the budget, the file is rewritten.
    disk.calls.clear();
    disk.LetGoAfterRefusing(HeldBy(c.access, c.share), c.takesNewFiles ? 3 : 2);
    SyncConfiguration(ConfigurationAt(kConfig), R);
    EXPECT_EQ(disk.Read(kConfig), kSynced);
    EXPECT_EQ(disk.Count("OpenForUpdate", kConfig), c.takesNewFiles ? 0 : 3);
    ExpectNothingLeft();
  }
}

// While a start rewrites the file in place, the editor saves it as its
// runtime does, emptying it and writing through a handle of its own: the
// open is refused for sharing, so the save fails whole and the editor can
// save again, where it would have mixed with the start's text or been lost
// under it. The editor's reads go through, and so do another start's.
TEST_F(ConfigurationSeam, AnEditorsSaveDuringARewriteInPlaceIsRefusedAndTheStartsTextStandsWhole) {
  const std::string saved = kStale + "recent=C:\\scenes\\two.pov\r\n";
  for (const char* when : {"ReserveLength", "FlushToDisk"}) {
    SCOPED_TRACE(when);
    disk.AddFile(kConfig, kStale);
    disk.Find(kLib)->takesNewFiles = false;
    std::optional<int> refused;
    OnCall(when, [&] {
      // As the editor and other starts ask to read it.
      EXPECT_NO_THROW(disk.Close(disk.Open(kOther, kConfig, test::kRead, kStartsShare)));
      try {
        const Handle editor = disk.OpenAs(kOther, kConfig, test::kWrite, kEditorsShare,
                                          test::VirtualDisk::Disposition::OpenOrCreate, "Cannot create");
        disk.WriteAt(editor, 0, saved);
        disk.Close(editor);
      } catch (const std::system_error& failure) {
        refused = failure.code().value();
      }
    });
    EXPECT_NO_THROW(SyncConfiguration(ConfigurationAt(kConfig), R));
    EXPECT_EQ(refused, test::win::kSharingViolation);
    EXPECT_EQ(disk.Read(kConfig), kSynced);
    ExpectNothingLeft();
  }
}

// A file whose access list lets it be written but not deleted (nor its
// folder its children) cannot be replaced; it is rewritten where it stands,
// and the new file made for the replace goes again.
TEST_F(ConfigurationSeam, AConfigurationThatCanBeWrittenButNotReplacedIsRewrittenInPlace) {
  disk.Find(kConfig)->refusesDelete = true;
  const unsigned id = disk.Find(kConfig)->id;
  SyncConfiguration(ConfigurationAt(kConfig), R);
  EXPECT_EQ(disk.Read(kConfig), kSynced);
  EXPECT_EQ(disk.Find(kConfig)->id, id);
  EXPECT_EQ(disk.Names(kLib), Strings{"veltrix.cfg"}) << "the new file, given the access list that refuses "
                                                         "deleting it, stays behind";
}

// The new file is given the old one's access list before it takes its place.
TEST_F(ConfigurationSeam, TheReplacedConfigurationKeepsItsAccessList) {
  disk.Find(kConfig)->refusesWrite = true;
  SyncConfiguration(ConfigurationAt(kConfig), R);
  EXPECT_EQ(disk.Read(kConfig), kSynced);
  EXPECT_TRUE(disk.Find(kConfig)->refusesWrite);
  ExpectNothingLeft();
}

// What starts that were ended part-way left beside the file goes with the
// next start, whatever the id in its name (this process's own, one another
// process of that id has now, one of another namespace); what a start still
// has open stays, and the configuration is not touched.
TEST_F(ConfigurationSeam, LeftoversGoByWhetherAnyoneStillHasThemNeverByTheirId) {
  disk.AddFile(kConfig, kSynced);
  disk.Find(kConfig)->readOnly = true;
  disk.AddFile(kConfig + ".2a-0.tmp", "cut");
  disk.AddFile(kConfig + ".2b-3.tmp", "being written");
  disk.AddFile(kConfig + ".1-7.tmp", "left by an earlier process of this id");
  disk.AddFile(kConfig + ".4-0.tmp", "left by a start whose id a running process has now");
  disk.AddFile(kLib + "\\notes.2a-0.tmp", "not ours");
  disk.Open(kOther, kConfig + ".2b-3.tmp", test::kWrite, test::kShareNone);
  disk.calls.clear();
  RemoveConfigurationLeftovers(ConfigurationAt(kConfig));
  EXPECT_EQ(disk.Names(kLib), (Strings{"notes.2a-0.tmp", "veltrix.cfg", "veltrix.cfg.2b-3.tmp"}));
  EXPECT_EQ(disk.Read(kConfig), kSynced);
  EXPECT_TRUE(disk.Find(kConfig)->readOnly);
  EXPECT_EQ(disk.Count("ResetAttributes", kConfig) + disk.Count("OpenForReading", kConfig), 0);
}

// The new file has no name another start could take while it is written:
// killed, the start leaves nothing behind.
TEST_F(ConfigurationSeam, TheNewFileGoesWithItsStartUntilItIsMoved) {
  std::optional<platform::File> next = platform::CreateFileBeside(kConfig);
  ASSERT_TRUE(next);
  const std::string name = disk.Names(kLib).back();
  EXPECT_THROW(disk.Open(kOther, kLib + "\\" + name, test::kRead, test::kShareAll), std::system_error);
  RemoveConfigurationLeftovers(ConfigurationAt(kConfig));
  EXPECT_EQ(disk.Names(kLib).size(), 2u) << "another start's sweep took the new file";
  next.reset();  // the start is killed
  ExpectNothingLeft();
}

// A volume that fills up during the rewrite in place: the new text's room is
// taken before the first byte is overwritten, so the old text stands whole.
TEST_F(ConfigurationSeam, AVolumeTooFullForTheNewTextLeavesTheOldOneStandingWhenRewritingInPlace) {
  disk.Find(kLib)->takesNewFiles = false;
  // Long enough to be written in several pieces.
  const std::string lines(std::size_t{3} << 20, 'x');
  const std::string stale = "D:\\old\\bin\\pvengine.exe\r\n" + lines + "\r\n";
  const std::string synced = R + "\r\n" + lines + "\r\n\r\n";
  disk.AddFile(kConfig, stale);
  // Room for the new text in the temporary folder, and for all but one byte more.
  disk.freeBytes = synced.size() + (synced.size() - stale.size()) - 1;
  ExpectFailure(test::win::kDiskFull);
  EXPECT_TRUE(disk.Read(kConfig) == stale) << "the old text was overwritten";
  ExpectNothingLeft();
}

TEST_F(ConfigurationSeam, AFolderThatTakesNoNewFileGetsTheConfigurationRewrittenWhereItStands) {
  disk.Find(kLib)->takesNewFiles = false;
  disk.Find(kConfig)->readOnly = true;
  const unsigned id = disk.Find(kConfig)->id;
  SyncConfiguration(ConfigurationAt(kConfig), R);
  EXPECT_EQ(disk.Read(kConfig), kSynced);
  EXPECT_EQ(disk.Find(kConfig)->id, id);
  EXPECT_EQ(disk.Count("MoveOver", kConfig), 0);
  ExpectNothingLeft();
}

TEST_F(ConfigurationSeam, AConfigurationThatCanBeNeitherReplacedNorWrittenFailsNamingIt) {
  disk.Find(kLib)->takesNewFiles = false;
  disk.Find(kConfig)->refusesWrite = true;
  ExpectFailure(test::win::kAccessDenied);
  EXPECT_EQ(disk.Count("OpenForUpdate", kConfig), 1) << "a refusal for good was tried again";
  EXPECT_EQ(disk.Read(kConfig), kStale);
  ExpectNothingLeft();
}

// Another start is rewriting the file in place under its exclusive lock and
// has written only the first part of its text. A start that decided without
// waiting for the lock would copy that cut text, and its replace would win
// once the other let go: the lines after the cut would be lost.
TEST_F(ConfigurationSeam, TheDecisionWaitsForARewriteInPlaceThatAnotherStartHasBegun) {
  const Handle other = RewritingInPlaceElsewhere();
  const std::size_t cut = kTheirsCut;
  disk.Truncate(other, cut);
  // It finishes 100 ms on, or sooner when a replace of this start has to wait for it.
  bool finished = false;
  const auto finish = [&] {
    if (finished) return;
    finished = true;
    disk.WriteAt(other, cut, kTheirs.substr(cut));
    disk.Close(other);
  };
  disk.At(100ms, finish);
  disk.LetGoAfterRefusing(other, 1, finish);

  SyncConfiguration(ConfigurationAt(kConfig), R);
  disk.Settle();
  EXPECT_EQ(disk.Read(kConfig), kSynced);
}

// Another start is deciding, reading the file under the shared lock, when
// this one rewrites it in place: the rewrite waits until that start has read
// all of it, so it never decides on half old, half new text.
TEST_F(ConfigurationSeam, TheRewriteInPlaceWaitsForAStartThatIsReadingTheFile) {
  disk.Find(kLib)->takesNewFiles = false;
  const Handle reader = HeldBy(test::kRead, test::kShareAll);
  ASSERT_TRUE(disk.Lock(reader, FileLock::Shared));
  const std::size_t half = kStale.size() / 2;
  std::string seen = disk.ReadAt(reader, 0, half);
  disk.At(100ms, [&] {
    seen += disk.ReadAt(reader, half, 1 << 20);
    disk.Close(reader);
  });

  SyncConfiguration(ConfigurationAt(kConfig), R);
  disk.Settle();
  EXPECT_EQ(disk.Read(kConfig), kSynced);
  EXPECT_EQ(seen, kStale);
}

// A lock that another process keeps (a start stopped in a debugger or by
// SIGSTOP, a slow network disk) is waited for a moment at most; the file is
// then left as it stands, to the start that holds the lock, and the start
// goes on.
TEST_F(ConfigurationSeam, ALockHeldElsewhereForGoodIsWaitedForAMomentAndTheFileLeftToItsHolder) {
  for (const bool inPlace : {false, true}) {
    for (const FileLock held : {FileLock::Shared, FileLock::Exclusive}) {
      SCOPED_TRACE(std::string(inPlace ? "in place, " : "replaced, ") +
                   (held == FileLock::Shared ? "shared lock held" : "exclusive lock held"));
      disk.AddFile(kConfig, kStale);
      disk.Find(kLib)->takesNewFiles = !inPlace;
      disk.waits.clear();
      const Handle holder = HeldBy(test::kRead, test::kShareAll);
      ASSERT_TRUE(disk.Lock(holder, held));

      const test::Clock began = disk.now;
      SyncConfiguration(ConfigurationAt(kConfig), R);
      // The holder has the file open, so it is not replaced either.
      EXPECT_EQ(disk.Read(kConfig), kStale);
      ASSERT_FALSE(disk.waits.empty());
      EXPECT_EQ(disk.waits.front().granted, held == FileLock::Shared);
      const auto& refused = disk.waits.back();
      EXPECT_FALSE(refused.granted);
      EXPECT_EQ(refused.waited, refused.limit);
      // One budget for every wait of the start, the retries of the replace
      // and the lock of the rewrite in place together.
      EXPECT_GE(disk.now - began, 500ms);
      EXPECT_LE(disk.now - began, 5s);
      EXPECT_EQ(disk.Count("ReserveLength", kConfig), 0);
      disk.Close(holder);
      ExpectNothingLeft();
    }
  }
}

// Another start, stopped part-way through rewriting the file in place, holds
// its lock: this start leaves the half-written file alone, so once the other
// goes on the file is its whole text.
TEST_F(ConfigurationSeam, AStartStoppedPartWayThroughARewriteInPlaceIsLeftToFinishIt) {
  const Handle other = RewritingInPlaceElsewhere();
  const std::size_t cut = kTheirsCut;
  SyncConfiguration(ConfigurationAt(kConfig), R);
  EXPECT_EQ(disk.Count("OpenForUpdate", kConfig) + disk.Count("MoveOver", kConfig), 0);
  disk.WriteAt(other, cut, kTheirs.substr(cut));
  disk.Truncate(other, kTheirs.size());
  disk.Close(other);
  EXPECT_EQ(disk.Read(kConfig), kTheirs);
  ExpectNothingLeft();
}

// An editor still running from an earlier start saves the configuration
// while this start rewrites it: what it saved is never lost. The start finds
// the file is not the version it read, just before putting its text in place,
// and decides again from what was saved. Saved by a move, the start's text
// from the old version would replace it; saved in place while the start
// copies, the start's renderer line would stand before a slice of the save.
TEST_F(ConfigurationSeam, AnEditorsSaveDuringTheRewriteIsDecidedOnAgainNeverLost) {
  const std::string saved = "a=1\r\nD:\\old\\bin\\pvengine.exe\r\nrecent=C:\\scenes\\two.pov\r\n"
                            "recent=C:\\scenes\\one.pov\r\nb=2\r\n";
  const std::string synced = "a=1\r\n" + R + "\r\nrecent=C:\\scenes\\two.pov\r\nrecent=C:\\scenes\\one.pov\r\nb=2\r\n\r\n";
  struct Case {
    const char* name;
    bool takesNewFiles;  // else the file is rewritten in place
    const char* when;    // the start's call at which the editor saves
    bool byMove;
  };
  for (const Case& c : {Case{"moved over, before the replace", true, "FlushToDisk", true},
                        Case{"in place, while the start copies", true, "CreateFileBeside", false},
                        Case{"in place, before a rewrite in place", false, "CreateScratchFile", false}}) {
    SCOPED_TRACE(c.name);
    disk.AddFile(kConfig, kStale);
    disk.Find(kLib)->takesNewFiles = c.takesNewFiles;
    OnCall(c.when, [&] { EditorSaves(saved, c.byMove); });
    SyncConfiguration(ConfigurationAt(kConfig), R);
    EXPECT_EQ(disk.Read(kConfig), synced);
    ExpectNothingLeft();
  }
}

// An editor that saves again each time the start is about to put its text in
// place: the start tries a few times, then leaves the last save as it stands.
TEST_F(ConfigurationSeam, AFileSavedUnderEveryTryIsLeftAsTheEditorSavedIt) {
  int saves = 0;
  std::string last;
  disk.onCall = [&](const std::string& call) {
    if (!call.starts_with("FlushToDisk ")) return;
    last = kStale + "save=" + std::to_string(++saves) + "\r\n";
    EditorSaves(last, true);
  };
  SyncConfiguration(ConfigurationAt(kConfig), R);
  EXPECT_EQ(disk.Read(kConfig), last);
  EXPECT_GE(saves, 2);
  EXPECT_LE(saves, 5);
  EXPECT_EQ(disk.Count("MoveOver", kConfig), 0);
  ExpectNothingLeft();
}

// An editor's save that changes one field of the file's version alone, just
// before the start puts its text in place: each field is enough for the start
// to decide again from what was saved. Same size, a later last-write time (a
// save in place); a new size in the same tick of a coarse clock (FAT keeps
// two seconds); another file of the same size and time (a move by a tool that
// keeps times); the same on another volume (the folder mounted anew).
TEST_F(ConfigurationSeam, EachFieldOfTheVersionAloneShowsAnEditorsSave) {
  // kStale with the recent scene changed: the same length, and one longer.
  const std::string sameSize = "a=1\r\nD:\\old\\bin\\pvengine.exe\r\nrecent=C:\\scenes\\two.pov\r\nb=2\r\n";
  const std::string longer = "a=1\r\nD:\\old\\bin\\pvengine.exe\r\nrecent=C:\\scenes\\three.pov\r\nb=2\r\n";
  ASSERT_EQ(sameSize.size(), kStale.size());
  const auto synced = [&](const std::string& saved) {
    return "a=1\r\n" + R + saved.substr(saved.find("\r\nrecent"));
  };
  struct Field {
    const char* name;
    const std::string* saved;
    // The save, leaving every other field of the version as it was.
    std::function<void(test::VirtualDisk&, const test::Node& before)> save;
  };
  const Field fields[] = {
      {"the last-write time", &sameSize,
       [&](test::VirtualDisk& d, const test::Node&) {
         d.Find(kConfig)->bytes = sameSize;
         d.Find(kConfig)->written = 1'000'000;
       }},
      {"the size", &longer, [&](test::VirtualDisk& d, const test::Node&) { d.Find(kConfig)->bytes = longer; }},
      {"the file", &sameSize,
       [&](test::VirtualDisk& d, const test::Node& before) {
         SavesByMove(sameSize);
         d.Find(kConfig)->written = before.written;
       }},
      {"the volume", &sameSize,
       [&](test::VirtualDisk& d, const test::Node&) {
         d.Find(kConfig)->bytes = sameSize;
         d.Find(kConfig)->volume = 7;
       }},
  };
  struct Moment {
    const char* name;
    bool takesNewFiles;
    const char* when;
  };
  // Before the replace, and before the rewrite in place opens the file.
  for (const Moment m : {Moment{"replaced", true, "FlushToDisk"}, Moment{"in place", false, "OpenForUpdate"}}) {
    for (const Field& f : fields) {
      SCOPED_TRACE(std::string(m.name) + ", " + f.name);
      disk.AddFile(kConfig, kStale);
      disk.Find(kConfig)->volume = 0;
      disk.Find(kLib)->takesNewFiles = m.takesNewFiles;
      OnCall(m.when, [&] {
        const test::Node before = *disk.Find(kConfig);
        f.save(disk, before);
      });
      SyncConfiguration(ConfigurationAt(kConfig), R);
      EXPECT_EQ(disk.Read(kConfig), synced(*f.saved) + "\r\n");
      ExpectNothingLeft();
    }
  }
}

// Each moment of a rewrite in place (the folder takes no new file) at which
// an editor may save. Before the start opens the file to write, and once
// another start that held it so lets go, the save is decided on again and
// kept; from the open on (as it takes its exclusive lock, as it looks under
// it) the start shares reading only, so the save is refused whole and the
// start's text stands.
TEST_F(ConfigurationSeam, AnEditorsSaveAtEachMomentOfARewriteInPlaceIsDecidedOnAgainOrRefused) {
  const std::string saved = "a=1\r\nD:\\old\\bin\\pvengine.exe\r\nrecent=C:\\scenes\\two.pov\r\nb=2\r\nc=3\r\n";
  const std::string synced = "a=1\r\n" + R + "\r\nrecent=C:\\scenes\\two.pov\r\nb=2\r\nc=3\r\n\r\n";
  struct Case {
    const char* name;
    const char* when;
    bool byMove;
    bool whileHeld;  // another start holds the file under its exclusive lock, and lets go; the editor saves then
    bool refused;
  };
  for (const Case& c : {Case{"before the open, in place", "OpenForUpdate", false, false, false},
                        Case{"before the open, by a move", "OpenForUpdate", true, false, false},
                        Case{"while another start holds it to rewrite it", "OpenForUpdate", false, true, false},
                        Case{"as it takes the lock", "LockExclusive", false, false, true},
                        Case{"as it takes the lock, by a move", "LockExclusive", true, false, true},
                        Case{"as it looks under the lock", "VersionOf", false, false, true}}) {
    SCOPED_TRACE(c.name);
    disk.AddFile(kConfig, kStale);
    disk.Find(kLib)->takesNewFiles = false;
    Handle other = 0;
    // The decision asks for the version first; the rewrite's own look is the second.
    const int at = std::string(c.when) == "VersionOf" ? 2 : 1;
    int calls = 0;
    bool seen = false;
    std::optional<int> refused;
    const auto save = [&] {
      if (!c.byMove) {
        try {
          EditorSaves(saved, false);
        } catch (const std::system_error& failure) {
          refused = failure.code().value();
        }
        return;
      }
      // As SavesByMove, the editor's own new file going again when the move is refused.
      test::Node& lib = *disk.Find(kLib);
      const bool takes = std::exchange(lib.takesNewFiles, true);
      const Handle saving = disk.OpenAs(kOther, kLib + "\\veltrix.cfg.saving", test::kRead | test::kWrite | test::kDelete,
                                        test::kShareAll, test::VirtualDisk::Disposition::CreateNew, "Cannot create");
      disk.WriteAt(saving, 0, saved);
      try {
        disk.Move(saving, kConfig);
      } catch (const std::system_error& failure) {
        refused = failure.code().value();
      }
      disk.Close(saving);
      disk.Delete(kLib + "\\veltrix.cfg.saving");
      disk.Find(kLib)->takesNewFiles = takes;
    };
    disk.onCall = [&](const std::string& call) {
      if (!call.starts_with(std::string(c.when) + " ") || ++calls != at) return;
      seen = true;
      if (!c.whileHeld) return save();
      other = HeldBy(test::kWrite, kRewriteShare);
      ASSERT_TRUE(disk.Lock(other, FileLock::Exclusive));
      disk.At(disk.now + 50ms, [&] {
        disk.Close(other);
        save();
      });
    };
    EXPECT_NO_THROW(SyncConfiguration(ConfigurationAt(kConfig), R));
    EXPECT_TRUE(seen);
    if (c.refused) {
      EXPECT_TRUE(refused.has_value());
      EXPECT_EQ(disk.Read(kConfig), kSynced);
    } else {
      EXPECT_EQ(refused, std::nullopt);
      EXPECT_EQ(disk.Read(kConfig), synced);
    }
    ExpectNothingLeft();
  }
}

}  // namespace
}  // namespace veltrix

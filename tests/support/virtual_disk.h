#pragma once
// A scripted Windows volume that stands in for platform/files.h at link time.
//
// Windows refuses things Wine lets through: replacing or deleting a file that
// another process holds open, writing over a read-only one, opening one whose
// delete is pending; and many volumes have no 8.3 names. A test program that
// links veltrix_virtual_disk (this file's disk and virtual_files.cpp) in place
// of the platform's files runs the real logic against these rules, with other processes and a clock of its own scripted by
// the test, so every case is reproducible.
//
// Modelled: case-insensitive names; folders that refuse new files; per-file
// attributes (read-only, hidden, system) and access lists refusing writes or
// deletion (carried as the security descriptor is); handles with access and
// sharing modes checked both ways; the delete-pending state and files deleted
// on close (a delete, refused unless every handle shares deletion, leaves a
// file held open in place under its name, which no open or create can then
// take, until its last handle goes: the rules before Windows 10's POSIX
// deletes, and those of FAT and network shares); the replace of an open,
// read-only or undeletable file refused; whole-file locks held per handle; a volume that fills up (a write stops
// where the room ends); which processes still run; the ANSI code page
// (Windows-1252) and 8.3 names given per file or folder; the new files made
// beside others pending deletion until they are moved through their handle;
// the clock of every wait.
// Not modelled: reparse points and hard links (no path is a link), owners
// and privileges, timestamps (a file's last write is a count of writes), durability (a flush is only logged), alternate
// streams, paths longer than MAX_PATH, Windows 10's POSIX deletes (which free
// the name at once), handles that ask for attributes only (which sharing
// leaves out: the launcher's checks of a name take no handle here).

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_version.h"
#include "platform/files.h"
#include "platform/windows_rules/error_codes.h"

namespace veltrix::test {

// The codes (winerror.h) the disk fails with, whichever platform runs it.
namespace win = platform::win;

// Desired access and sharing mode of a handle, as CreateFile takes them.
enum Access : unsigned { kRead = 1, kWrite = 2, kDelete = 4 };
enum Share : unsigned { kShareNone = 0, kShareRead = 1, kShareWrite = 2, kShareDelete = 4, kShareAll = 7 };

// The process whose calls come through platform/files.h; scripted processes
// take other numbers.
inline constexpr int kLauncher = 1;

using Handle = std::intptr_t;
using Clock = std::chrono::milliseconds;

struct Node {
  bool folder = false;
  std::string name;   // the last part of the path, as created
  std::string bytes;  // a file's data
  bool readOnly = false;
  bool hidden = false;
  bool system = false;
  bool takesNewFiles = true;  // a folder's access list lets files be created in it
  bool refusesWrite = false;  // a file's access list refuses writing its data
  bool refusesDelete = false; // neither the access list nor the folder lets this user delete (and so replace) it
  bool deletePending = false;
  bool deleteOnClose = false;
  // Every open of this file, and every new file in this folder, fails with
  // this code: what an antivirus program or a policy answers.
  std::optional<int> refusedWith;
  std::optional<std::string> shortName;  // the 8.3 form of `name`, where the volume made one
  unsigned id = 0;                       // stays with the file through a move
  std::uint64_t written = 0;             // new with every change of its data, as a last-write time
  std::uint64_t volume = 0;              // the volume's serial number
};

class VirtualDisk {
 public:
  // The disk the platform's file functions reach while it lives.
  VirtualDisk();
  ~VirtualDisk();
  VirtualDisk(const VirtualDisk&) = delete;
  VirtualDisk& operator=(const VirtualDisk&) = delete;
  static VirtualDisk& Current();
  static bool Alive();

  // The folder and the folders above it.
  Node& AddFolder(std::string_view path);
  // A file (and its folders); an existing one is given the new bytes.
  Node& AddFile(std::string_view path, std::string_view bytes);
  Node* Find(std::string_view path);
  // The data of a file that can still be opened by name.
  std::optional<std::string> Read(std::string_view path);
  // The names in a folder, sorted, as created.
  std::vector<std::string> Names(std::string_view folder);
  // Where CreateScratchFile puts its files (created on demand).
  std::string temporaryFolder = "C:\\Temp";
  // Bytes that files may hold in all beyond what they hold now; none: no limit.
  std::optional<std::uint64_t> freeBytes;

  // Other processes. Open throws std::system_error as CreateFile would fail.
  Handle Open(int process, std::string_view path, unsigned access, unsigned share);
  void Close(Handle handle);
  // Takes the lock at once; false when another handle's lock stands in the way.
  bool Lock(Handle handle, platform::FileLock kind);
  std::string ReadAt(Handle handle, std::uint64_t offset, std::size_t count);
  void WriteAt(Handle handle, std::uint64_t offset, std::string_view bytes);
  void Truncate(Handle handle, std::uint64_t length);
  // The holder of `handle` lets go once it has stood in the way of `count`
  // operations: runs `then`, then closes the handle.
  void LetGoAfterRefusing(Handle handle, int count, std::function<void()> then = {});

  // The clock moves only while the launcher waits (for a lock, or between
  // tries), or when the test settles; what is scheduled runs when the clock
  // passes its time.
  Clock now{0};
  // Runs as soon as a move has put a file in its place, while the mover still
  // holds it: what another start meets in that moment.
  std::function<void()> afterMove;
  void At(Clock when, std::function<void()> action);
  // The launcher sleeps: the clock moves on by `pause`.
  void Sleep(Clock pause);
  // Lets the other processes finish what they have scheduled.
  void Settle();

  // What the launcher asked for: "Op path" per call, and each lock wait.
  struct Wait {
    platform::FileLock kind;
    Clock limit;
    Clock waited;
    bool granted;
  };
  std::vector<std::string> calls;
  std::vector<Wait> waits;
  // Runs after each call is logged: what other processes do at that moment.
  std::function<void(const std::string& call)> onCall;
  int Count(std::string_view op, std::string_view path) const;

  // The platform's operations, each in one place (called by the link-time
  // double of platform/files.h).
  struct Opened {
    int process;
    unsigned node;
    unsigned access;
    unsigned share;
    std::uint64_t position = 0;
    std::optional<platform::FileLock> lock;
    std::string path;
  };
  std::optional<std::uint64_t> LengthOf(std::string_view path);
  platform::Name LookUp(std::string_view path);
  bool ResetAttributes(std::string_view path);
  bool Delete(std::string_view path);
  // OpenOrCreate: a new file, or the existing one opened and emptied.
  enum class Disposition { OpenExisting, OpenOrCreate, CreateNew };
  Handle OpenAs(int process, std::string_view path, unsigned access, unsigned share, Disposition disposition,
               std::string_view action);
  std::size_t ReadNext(Handle handle, char* buffer, std::size_t size);
  void WriteNext(Handle handle, std::string_view bytes);
  // From `from` at `offset`, whose position stays, to `to` at its position.
  std::uint64_t CopyRange(Handle from, std::uint64_t offset, std::uint64_t length, Handle to);
  void EndHere(Handle handle);
  void Seek(Handle handle, std::uint64_t offset);
  void Reserve(Handle handle, std::uint64_t length);
  std::optional<Handle> CreateBeside(std::string_view path);
  void RemoveLeftovers(std::string_view path);
  Handle CreateScratch();
  void CarryIdentity(Handle from, Handle to);
  bool MayDelete(std::string_view path);
  // The rename of an open file through its own handle.
  void Move(Handle from, std::string_view to);
  bool LockWithin(Handle handle, platform::FileLock kind, Clock limit);
  platform::FileVersion VersionOf(Handle handle);
  std::optional<platform::FileVersion> VersionAt(std::string_view path);
  std::optional<std::string> ShortPath(std::string_view path);
  Opened& Of(Handle handle);
  void Log(std::string_view op, std::string_view path);

 private:
  struct Release {
    int remaining;
    std::function<void()> then;
  };
  static std::string Key(std::string_view path);
  static std::string Parent(std::string_view path);
  static std::string LastPart(std::string_view path);
  Node* Folder(std::string_view path);
  Node& Make(std::string_view path, bool folder);
  void Drop(std::string_view path);
  // The first handle whose sharing and the asked access exclude each other.
  Handle Blocker(const Node& node, unsigned access, unsigned share) const;
  bool HeldOpen(const Node& node) const;
  std::string UniqueName(std::string_view base);
  void Refused(Handle by);
  bool LockBlocked(Handle handle, platform::FileLock kind) const;
  // Room for the file to reach `length`, as much as there is; false when it
  // did not all fit.
  bool Grow(Node& node, std::uint64_t length);
  void RunDue(Clock until);
  void Touch(Node& node) { node.written = ++writes_; }

  std::map<std::string, unsigned> names_;  // key of the path -> node
  std::map<unsigned, Node> nodes_;
  std::map<Handle, Opened> handles_;
  std::map<Handle, Release> releases_;
  std::multimap<Clock, std::function<void()>> scheduled_;
  unsigned nextNode_ = 1;
  Handle nextHandle_ = 1;
  std::uint64_t writes_ = 0;
};

// The Windows-1252 bytes of UTF-8 text, or nothing when a character has none.
std::optional<std::string> ToWindows1252(std::string_view text);

}  // namespace veltrix::test

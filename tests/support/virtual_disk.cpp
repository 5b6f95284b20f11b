/*
 * Keeps a volume in memory: a folded path leads to a node number, the number to the file's data
 * and attributes, and a handle to its access, sharing, position and lock. Operations look up the
 * name or handle, test the refusals in order and then change the node; opens, writes and moves
 * report a refusal by throwing a Windows code. A pending delete is carried out when the last
 * handle closes. The clock moves only in RunDue, which runs the scripted actions it passes. Those
 * actions and the callbacks of refusals can close handles in the middle of an operation, so state
 * is settled before they run.
 */
#include "tests/support/virtual_disk.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "platform/error.h"
#include "platform/unique_name.h"

namespace veltrix::test {

namespace {
VirtualDisk* current = nullptr;

// The messages Windows gives for the codes the disk uses, on every platform.
class WindowsCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "virtual disk"; }
  std::string message(int code) const override {
    switch (code) {
      case win::kFileNotFound: return "The system cannot find the file specified.";
      case win::kPathNotFound: return "The system cannot find the path specified.";
      case win::kAccessDenied: return "Access is denied.";
      case win::kSharingViolation: return "The process cannot access the file because it is being used by another process.";
      case win::kLockViolation: return "The process cannot access the file because another process has locked a portion of the file.";
      case win::kFileExists: return "The file exists.";
      case win::kDiskFull: return "There is not enough space on the disk.";
      default: return "Error " + std::to_string(code);
    }
  }
};

const std::error_category& Windows() {
  // An error_code keeps a pointer to its category and compares categories by address, so there is
  // one object, and it outlives the exceptions that refer to it.
  static const WindowsCategory category;
  return category;
}

// Worded as the platform's own failures are: <action> "<path>".
[[noreturn]] void Fail(int code, std::string_view action, std::string_view path) {
  std::string what(action);
  what += " \"";
  what += path;
  what += '"';
  throw platform::SystemError(std::error_code(code, Windows()), what, path);
}

// Sharing is checked both ways: the new handle must allow what the open ones
// do, and they must allow what it asks for.
bool Exclude(unsigned access, unsigned share, unsigned otherAccess, unsigned otherShare) {
  const auto denies = [](unsigned wanted, unsigned allowed) {
    return ((wanted & kRead) && !(allowed & kShareRead)) || ((wanted & kWrite) && !(allowed & kShareWrite)) ||
           ((wanted & kDelete) && !(allowed & kShareDelete));
  };
  // Both directions matter. If one handle reads and writes while sharing reads, a second that asks
  // to read and shares only reads is refused: its own access is allowed, but it does not allow the
  // first one's writing.
  return denies(access, otherShare) || denies(otherAccess, share);
}
}  // namespace

VirtualDisk::VirtualDisk() {
  // The platform's functions find their disk through this one pointer, so a second disk has to
  // wait until the first is gone.
  if (current) std::abort();
  current = this;
}

VirtualDisk::~VirtualDisk() { current = nullptr; }

VirtualDisk& VirtualDisk::Current() {
  if (!current) {
    std::fputs("platform/files.h reached with no VirtualDisk alive\n", stderr);
    std::abort();
  }
  return *current;
}

bool VirtualDisk::Alive() { return current != nullptr; }

std::string VirtualDisk::Key(std::string_view path) {
  std::string key(path);
  for (char& c : key) {
    // Only A to Z fold. The bytes of a longer UTF-8 sequence all lie above that range and stay as
    // they are.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

std::string VirtualDisk::Parent(std::string_view path) {
  const auto slash = path.rfind('\\');
  return std::string(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash));
}

std::string VirtualDisk::LastPart(std::string_view path) {
  const auto slash = path.rfind('\\');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

Node* VirtualDisk::Find(std::string_view path) {
  // A file whose delete is pending is found too, so callers test for it themselves. The pointer
  // stays good while other nodes come and go, as map entries do not move, and ends with Drop.
  const auto name = names_.find(Key(path));
  return name == names_.end() ? nullptr : &nodes_.at(name->second);
}

Node* VirtualDisk::Folder(std::string_view path) {
  Node* folder = Find(Parent(path));
  return folder && folder->folder ? folder : nullptr;
}

Node& VirtualDisk::Make(std::string_view path, bool folder) {
  // Numbers are not used twice, so one kept in a handle cannot come to mean a later file. Callers
  // first make sure that the name is free, since the entry in names_ would otherwise be led away
  // from its old node.
  const unsigned id = nextNode_++;
  Node& node = nodes_[id];
  node.folder = folder;
  node.name = LastPart(path);
  node.id = id;
  names_[Key(path)] = id;
  return node;
}

// Takes away name and node at once and gives the file's bytes back to the free room. Callers first
// make sure that no handle is open on it, because a handle finds its data by the node number. An
// unknown name changes nothing.
void VirtualDisk::Drop(std::string_view path) {
  const auto name = names_.find(Key(path));
  if (name == names_.end()) return;
  Node& node = nodes_.at(name->second);
  if (freeBytes) *freeBytes += node.bytes.size();
  nodes_.erase(name->second);
  names_.erase(name);
}

Node& VirtualDisk::AddFolder(std::string_view path) {
  // Walks the path from the top: for C:\A\B the loop makes C: and C:\A where they are missing, and
  // the last part is handled after it.
  for (std::size_t end = path.find('\\'); end != std::string_view::npos; end = path.find('\\', end + 1)) {
    if (!Find(path.substr(0, end))) Make(path.substr(0, end), true);
  }
  if (Node* folder = Find(path)) return *folder;
  return Make(path, true);
}

Node& VirtualDisk::AddFile(std::string_view path, std::string_view bytes) {
  AddFolder(Parent(path));
  Node* file = Find(path);
  if (!file) file = &Make(path, false);
  // Bytes placed by the test are not taken from freeBytes, which counts only the room beyond what
  // is already there.
  file->bytes = bytes;
  Touch(*file);
  return *file;
}

std::optional<std::string> VirtualDisk::Read(std::string_view path) {
  const Node* file = Find(path);
  if (!file || file->folder || file->deletePending) return std::nullopt;
  return file->bytes;
}

std::vector<std::string> VirtualDisk::Names(std::string_view folder) {
  const std::string parent = Key(folder);
  std::vector<std::string> names;
  for (const auto& [key, id] : names_) {
    // Comparing the whole parent leaves out what lies deeper: C:\A\B\c.txt is not listed for C:\A.
    // A file whose delete is pending still has its name and is listed.
    if (Parent(key) == parent) names.push_back(nodes_.at(id).name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

int VirtualDisk::Count(std::string_view op, std::string_view path) const {
  // The path is folded as Log folds it, so the test may write it in either case; the operation's
  // name has to match exactly.
  const std::string call = std::string(op) + " " + Key(path);
  return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

void VirtualDisk::Log(std::string_view op, std::string_view path) {
  calls.push_back(std::string(op) + " " + Key(path));
  if (onCall) onCall(calls.back());
}

VirtualDisk::Opened& VirtualDisk::Of(Handle handle) {
  const auto opened = handles_.find(handle);
  if (opened == handles_.end()) {
    // Ends the program rather than throwing, since an exception could be caught and taken for a
    // refusal by the disk.
    std::fprintf(stderr, "handle %ld used after it was closed\n", static_cast<long>(handle));
    std::abort();
  }
  return opened->second;
}

bool VirtualDisk::HeldOpen(const Node& node) const {
  return std::any_of(handles_.begin(), handles_.end(), [&](const auto& h) { return h.second.node == node.id; });
}

Handle VirtualDisk::Blocker(const Node& node, unsigned access, unsigned share) const {
  for (const auto& [handle, opened] : handles_) {
    if (opened.node == node.id && Exclude(access, share, opened.access, opened.share)) return handle;
  }
  // Handles are numbered from 1, so 0 can mean that none stands in the way.
  return 0;
}

void VirtualDisk::Refused(Handle by) {
  const auto release = releases_.find(by);
  // With a count of 2, the first refusal leaves 1 and changes nothing else. The second runs the
  // callback and closes the handle, yet the operation that was refused still fails; it is the next
  // try that gets through.
  if (release == releases_.end() || --release->second.remaining > 0) return;
  // The callback is moved out and its entry erased before it runs, so it may close the handle or
  // arrange another release without touching an entry still in use.
  const std::function<void()> then = std::move(release->second.then);
  releases_.erase(release);
  if (then) then();
  // The callback may have closed the handle itself, and a second Close would end the program in
  // Of.
  if (handles_.count(by)) Close(by);
}

void VirtualDisk::LetGoAfterRefusing(Handle handle, int count, std::function<void()> then) {
  releases_[handle] = Release{count, std::move(then)};
}

// ---- the operations ----

std::optional<std::uint64_t> VirtualDisk::LengthOf(std::string_view path) {
  // A file whose delete is pending cannot even be asked for its attributes.
  const Node* file = Find(path);
  if (!file || file->folder || file->deletePending) return std::nullopt;
  return file->bytes.size();
}

platform::Name VirtualDisk::LookUp(std::string_view path) {
  const Node* node = Find(path);
  if (!node || node->deletePending) return {};
  if (node->folder) return {platform::NameKind::Folder};
  return {platform::NameKind::File, node->bytes.size()};
}

bool VirtualDisk::ResetAttributes(std::string_view path) {
  Node* node = Find(path);
  if (!node || node->deletePending) return false;
  // Works on folders as well as files. Delete, Move and opens for writing refuse a read-only file,
  // so this has to come before them.
  node->readOnly = node->hidden = node->system = false;
  return true;
}

bool VirtualDisk::Delete(std::string_view path) {
  Node* file = Find(path);
  if (!file || file->folder || file->deletePending || file->readOnly || file->refusesDelete) return false;
  // DeleteFile opens for DELETE sharing everything; every open handle must
  // share deletion, and then the name goes only with the last handle.
  if (const Handle blocker = Blocker(*file, kDelete, kShareAll)) {
    Refused(blocker);
    return false;
  }
  // All remaining handles share deletion. The name stays, and new opens fail, until Close finds
  // that the last of them has gone; the caller is told of success already now.
  if (HeldOpen(*file)) {
    file->deletePending = true;
    return true;
  }
  Drop(path);
  return true;
}

Handle VirtualDisk::OpenAs(int process, std::string_view path, unsigned access, unsigned share,
                           Disposition disposition, std::string_view action) {
  Node* node = Find(path);
  if (node) {
    // The order decides which code the caller sees. A scripted refusal comes before all else, and
    // a pending delete before the test for CreateNew, so creating over such a name gives access
    // denied, not file exists. Sharing comes last, so only an open that passed the rest counts
    // against LetGoAfterRefusing.
    if (node->refusedWith) Fail(*node->refusedWith, action, path);
    if (node->folder || node->deletePending) Fail(win::kAccessDenied, action, path);
    if (disposition == Disposition::CreateNew) Fail(win::kFileExists, action, path);
    if ((access & kWrite) && (node->readOnly || node->refusesWrite)) Fail(win::kAccessDenied, action, path);
    if (const Handle blocker = Blocker(*node, access, share)) {
      Refused(blocker);
      Fail(win::kSharingViolation, action, path);
    }
    // The old data is given up only after every refusal has been passed, so a failed open leaves
    // the file as it was. Its bytes return to the free room before they are cleared.
    if (disposition == Disposition::OpenOrCreate) {
      if (freeBytes) *freeBytes += node->bytes.size();
      node->bytes.clear();
      Touch(*node);
    }
  } else {
    if (disposition == Disposition::OpenExisting) Fail(win::kFileNotFound, action, path);
    const Node* folder = Folder(path);
    if (!folder) Fail(win::kPathNotFound, action, path);
    // These rules of the folder hold for new files only; one that already exists in it is opened
    // by its own rules above.
    if (folder->refusedWith) Fail(*folder->refusedWith, action, path);
    if (!folder->takesNewFiles) Fail(win::kAccessDenied, action, path);
    node = &Make(path, false);
  }
  const Handle handle = nextHandle_++;
  handles_[handle] = Opened{process, node->id, access, share, 0, std::nullopt, std::string(path)};
  return handle;
}

Handle VirtualDisk::Open(int process, std::string_view path, unsigned access, unsigned share) {
  return OpenAs(process, path, access, share, Disposition::OpenExisting, "Cannot open");
}

void VirtualDisk::Close(Handle handle) {
  const unsigned id = Of(handle).node;
  // The handle goes first, or HeldOpen below would count it and the file would never be removed.
  // Its release goes too, as nothing is left to let go.
  handles_.erase(handle);
  releases_.erase(handle);
  const auto node = nodes_.find(id);
  if (node == nodes_.end() || !(node->second.deletePending || node->second.deleteOnClose) ||
      HeldOpen(node->second)) {
    return;
  }
  // The node does not hold its full path, and a move may have changed it since the open, so the
  // present name is looked up by number. Drop erases the entry the loop stands on, hence the
  // return.
  for (const auto& [key, named] : names_) {
    if (named == id) {
      Drop(std::string(key));
      return;
    }
  }
}

std::size_t VirtualDisk::ReadNext(Handle handle, char* buffer, std::size_t size) {
  Opened& opened = Of(handle);
  if (!(opened.access & kRead)) Fail(win::kAccessDenied, "Cannot read", opened.path);
  const std::string& bytes = nodes_.at(opened.node).bytes;
  // The position may lie past the end after a seek or a cut through another handle; that reads as
  // the end of the file. From position 8 of 10 bytes, a read of 4 gives 2 and the next gives 0.
  if (opened.position >= bytes.size()) return 0;
  const std::size_t n = std::min<std::size_t>(size, bytes.size() - opened.position);
  bytes.copy(buffer, n, opened.position);
  opened.position += n;
  return n;
}

bool VirtualDisk::Grow(Node& node, std::uint64_t length) {
  if (length <= node.bytes.size()) return true;
  std::uint64_t more = length - node.bytes.size();
  const bool fits = !freeBytes || more <= *freeBytes;
  if (freeBytes) {
    // Takes what there is: a file of 10 bytes that should reach 15 with 3 free grows to 13, leaves
    // no room and answers false. Without a limit it grows in full.
    more = std::min(more, *freeBytes);
    *freeBytes -= more;
  }
  node.bytes.resize(node.bytes.size() + more, '\0');
  return fits;
}

void VirtualDisk::WriteNext(Handle handle, std::string_view bytes) {
  Opened& opened = Of(handle);
  if (!(opened.access & kWrite)) Fail(win::kAccessDenied, "Cannot write", opened.path);
  Node& node = nodes_.at(opened.node);
  // A full volume takes what fits, then refuses the rest.
  const bool fits = Grow(node, opened.position + bytes.size());
  const std::size_t n = std::min<std::size_t>(bytes.size(), node.bytes.size() - opened.position);
  node.bytes.replace(opened.position, n, bytes.substr(0, n));
  Touch(node);
  opened.position += n;
  if (!fits) Fail(win::kDiskFull, "Cannot write", opened.path);
}

std::uint64_t VirtualDisk::CopyRange(Handle from, std::uint64_t offset, std::uint64_t length, Handle to) {
  Opened& source = Of(from);
  // ReadAt moves the source's position, so it is put back before the write, which may throw. Near
  // the end of the source fewer bytes than asked are copied, and the count returned says how many.
  const std::uint64_t position = source.position;
  const std::string bytes = ReadAt(from, offset, static_cast<std::size_t>(length));
  source.position = position;
  WriteNext(to, bytes);
  return bytes.size();
}

void VirtualDisk::EndHere(Handle handle) {
  Opened& opened = Of(handle);
  if (!(opened.access & kWrite)) Fail(win::kAccessDenied, "Cannot write", opened.path);
  Node& node = nodes_.at(opened.node);
  // Works both ways: a position past the end lengthens the file with zeros, which need room, and
  // one before it cuts the file and gives the room back.
  if (!Grow(node, opened.position)) Fail(win::kDiskFull, "Cannot write", opened.path);
  if (freeBytes && opened.position < node.bytes.size()) *freeBytes += node.bytes.size() - opened.position;
  node.bytes.resize(opened.position);
  Touch(node);
}

std::string VirtualDisk::ReadAt(Handle handle, std::uint64_t offset, std::size_t count) {
  Of(handle).position = offset;
  std::string bytes(count, '\0');
  // The string is cut to what was really read, so it comes back shorter at the end of the file.
  // The handle's position is left behind the last byte read.
  bytes.resize(ReadNext(handle, bytes.data(), count));
  return bytes;
}

void VirtualDisk::WriteAt(Handle handle, std::uint64_t offset, std::string_view bytes) {
  Of(handle).position = offset;
  WriteNext(handle, bytes);
}

void VirtualDisk::Truncate(Handle handle, std::uint64_t length) {
  Of(handle).position = length;
  EndHere(handle);
}

void VirtualDisk::Seek(Handle handle, std::uint64_t offset) { Of(handle).position = offset; }

void VirtualDisk::Reserve(Handle handle, std::uint64_t length) {
  Opened& opened = Of(handle);
  if (!(opened.access & kWrite)) Fail(win::kAccessDenied, "Cannot reserve space for", opened.path);
  Node& node = nodes_.at(opened.node);
  if (node.bytes.size() >= length) return;
  // The allocation is all or nothing.
  if (freeBytes && length - node.bytes.size() > *freeBytes) Fail(win::kDiskFull, "Cannot reserve space for", opened.path);
  // The room is taken by lengthening the file with zeros, so its size shows the reservation at
  // once. The position stays, and later writes within that length need no more room.
  Grow(node, length);
  Touch(node);
}

std::string VirtualDisk::UniqueName(std::string_view base) { return platform::UniqueName(base, kLauncher); }

std::optional<Handle> VirtualDisk::CreateBeside(std::string_view path) {
  const Node* folder = Folder(path);
  // Only a folder that refuses new files gives an empty answer. A missing folder, or one with a
  // scripted code, makes OpenAs throw. Delete access is asked for because Move demands it of the
  // handle.
  if (folder && !folder->takesNewFiles) return std::nullopt;
  const Handle handle =
      OpenAs(kLauncher, UniqueName(path), kRead | kWrite | kDelete, kShareRead, Disposition::CreateNew, "Cannot create");
  // FileDispositionInfo: a pending delete, which also refuses every open.
  nodes_.at(Of(handle).node).deletePending = true;
  return handle;
}

void VirtualDisk::RemoveLeftovers(std::string_view path) {
  // Whatever the id in the name: what a process still holds cannot be deleted.
  const std::string folder = Parent(path);
  // Names gives back a list of its own, so deleting during the loop is possible. A refused delete
  // is passed over and the rest are still tried.
  for (const std::string& name : Names(folder)) {
    // Both names are folded, since the case of a leftover's name may differ from the path given
    // here.
    if (platform::UniqueNameProcess(Key(name), Key(LastPart(path)))) Delete(folder + "\\" + name);
  }
}

Handle VirtualDisk::CreateScratch() {
  AddFolder(temporaryFolder);
  const Handle handle = OpenAs(kLauncher, UniqueName(temporaryFolder + "\\veltrix"), kRead | kWrite, kShareNone,
                               Disposition::CreateNew, "Cannot create");
  // Unlike a pending delete, this mark does not hide the file from Read or VersionAt. What keeps
  // others from opening it is that the handle shares nothing.
  nodes_.at(Of(handle).node).deleteOnClose = true;
  return handle;
}

// Through the handles; one already closed ends the test program.
void VirtualDisk::CarryIdentity(Handle from, Handle to) {
  const Node* source = &nodes_.at(Of(from).node);
  Node* target = &nodes_.at(Of(to).node);
  // Move drops the node it replaces, and these marks with it, so they have to be copied while both
  // files are open. The read-only mark is not among them.
  target->hidden = source->hidden;
  target->system = source->system;
  target->refusesWrite = source->refusesWrite;
  target->refusesDelete = source->refusesDelete;
}

bool VirtualDisk::MayDelete(std::string_view path) {
  // Opening for DELETE: refused by the access list or a pending delete, which
  // are checked before sharing; others' handles, the launcher's own among
  // them, make it a sharing violation, which passes.
  const Node* file = Find(path);
  // A read-only file passes here, although Delete and Move refuse it until ResetAttributes has
  // run.
  return file && !file->folder && !file->deletePending && !file->refusesDelete;
}

void VirtualDisk::Move(Handle from, std::string_view to) {
  // SetFileInformationByHandle(FileRenameInfo): the pending delete is taken
  // back first, and put back when the rename fails.
  Opened& opened = Of(from);
  Node& source = nodes_.at(opened.node);
  if (!(opened.access & kDelete)) Fail(win::kAccessDenied, "Cannot replace", to);
  const bool pending = source.deletePending;
  source.deletePending = false;
  std::string name;
  for (const auto& [key, id] : names_) {
    // The handle's path is kept for messages; the key to erase later is taken from names_ by the
    // file's number.
    if (id == source.id) name = key;
  }
  try {
    const Node* folder = Folder(to);
    if (!folder) Fail(win::kPathNotFound, "Cannot replace", to);
    if (!folder->takesNewFiles) Fail(win::kAccessDenied, "Cannot replace", to);
    // A file moved onto its own name, or one that differs only in case, is no replacement: it must
    // not be refused for being open, nor dropped.
    if (Node* target = Find(to); target && target != &source) {
      if (target->folder || target->deletePending || target->readOnly || target->refusesDelete) {
        Fail(win::kAccessDenied, "Cannot replace", to);
      }
      if (const Handle blocker = Blocker(*target, kDelete, kShareAll)) {
        Refused(blocker);
        Fail(win::kSharingViolation, "Cannot replace", to);
      }
      for (const auto& [handle, other] : handles_) {
        if (other.node == target->id) {
          // Even a handle that shares deletion refuses the replacement, with another code than a
          // sharing violation. Refused may close this handle and so end the loop's iterator; the
          // throw right after it leaves the loop before that matters.
          Refused(handle);
          Fail(win::kAccessDenied, "Cannot replace", to);
        }
      }
      Drop(to);
    }
  } catch (...) {
    // After a failed move the new file is again one that vanishes when its handle closes. After a
    // successful one the mark stays off, which is what lets the file outlive the handle.
    source.deletePending = pending;
    throw;
  }
  // The old key goes before the new one is set. When both are the same, as for a change of case,
  // the other order would erase the name just given.
  names_.erase(name);
  names_[Key(to)] = source.id;
  source.name = LastPart(to);
  // The 8.3 name belonged to the old name, so ShortPath gives the long one from here on.
  source.shortName.reset();
  opened.path = std::string(to);
  // Runs last, when names, node and handle agree, so that the callback sees a finished move.
  if (afterMove) afterMove();
}

bool VirtualDisk::LockBlocked(Handle handle, platform::FileLock kind) const {
  const Opened& mine = handles_.at(handle);
  return std::any_of(handles_.begin(), handles_.end(), [&](const auto& other) {
    // Two shared locks go together; an exclusive one, asked for or held, excludes the rest. The
    // handle's own lock is skipped, so it can change its kind, but a second handle of the same
    // process counts as another.
    return other.first != handle && other.second.node == mine.node && other.second.lock &&
           (kind == platform::FileLock::Exclusive || *other.second.lock == platform::FileLock::Exclusive);
  });
}

bool VirtualDisk::Lock(Handle handle, platform::FileLock kind) {
  if (LockBlocked(handle, kind)) return false;
  Of(handle).lock = kind;
  return true;
}

bool VirtualDisk::LockWithin(Handle handle, platform::FileLock kind, Clock limit) {
  // A closed handle ends the program here, before the clock moves or a wait is recorded.
  Of(handle);
  const Clock start = now;
  const Clock deadline = now + limit;
  // The others act while the launcher waits; it gets the lock as soon as the
  // last one in the way lets go, or gives up at the limit.
  while (LockBlocked(handle, kind) && !scheduled_.empty() && scheduled_.begin()->first <= deadline) {
    RunDue(scheduled_.begin()->first);
  }
  const bool granted = handles_.count(handle) && !LockBlocked(handle, kind);
  // A refusal costs the whole limit, so the clock goes on to the deadline even when nothing more
  // was scheduled before it.
  if (!granted) RunDue(deadline);
  waits.push_back(Wait{kind, limit, now - start, granted});
  if (granted) Of(handle).lock = kind;
  return granted;
}

platform::FileVersion VirtualDisk::VersionOf(Handle handle) {
  const Node& node = nodes_.at(Of(handle).node);
  // The write count stands for the time, so new data of the same length still gives another
  // version. A move keeps both number and count, while a file put in another's place brings its
  // own number.
  return {node.volume, node.id, node.bytes.size(), static_cast<std::int64_t>(node.written), 0};
}

std::optional<platform::FileVersion> VirtualDisk::VersionAt(std::string_view path) {
  const Node* node = Find(path);
  if (!node || node->folder || node->deletePending) return std::nullopt;
  return platform::FileVersion{node->volume, node->id, node->bytes.size(), static_cast<std::int64_t>(node->written), 0};
}

// Actions set for the same time run in the order they were added. One set for a time already past
// runs at the next wait, without turning the clock back.
void VirtualDisk::At(Clock when, std::function<void()> action) { scheduled_.emplace(when, std::move(action)); }

void VirtualDisk::Sleep(Clock pause) { RunDue(now + pause); }

void VirtualDisk::RunDue(Clock until) {
  while (!scheduled_.empty() && scheduled_.begin()->first <= until) {
    auto next = scheduled_.begin();
    now = std::max(now, next->first);
    const std::function<void()> action = std::move(next->second);
    // The entry is erased before its action runs, since the action may schedule more. What it adds
    // is seen by the loop: in a run to 50, an action at 20 that schedules one for 30 has that run
    // too.
    scheduled_.erase(next);
    action();
  }
  now = std::max(now, until);
}

// The clock jumps from one scheduled time to the next and stops at the last; with nothing
// scheduled it stays. An action that keeps scheduling another would keep this from returning.
void VirtualDisk::Settle() {
  while (!scheduled_.empty()) RunDue(scheduled_.begin()->first);
}

std::optional<std::string> VirtualDisk::ShortPath(std::string_view path) {
  // GetShortPathName: each part's 8.3 name where it has one, else the part
  // as it is; a volume without 8.3 names gives the long path back.
  if (!Find(path)) return std::nullopt;
  std::string result;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t end = path.find('\\', begin);
    // Each part is looked up by the whole path down to it, as 8.3 names belong to nodes. If
    // Program Files has PROGRA~1, C:\Program Files\x becomes C:\PROGRA~1\x.
    const std::string_view prefix = path.substr(0, end);
    const Node* part = Find(prefix);
    if (!part) return std::nullopt;
    if (begin > 0) result += '\\';
    result += part->shortName.value_or(part->name);
    if (end == std::string_view::npos) return result;
    begin = end + 1;
  }
}

std::optional<std::string> ToWindows1252(std::string_view text) {
  // Code points 0x80-0x9F of the code page, in byte order.
  static constexpr char32_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                         0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                         0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                         0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return std::nullopt;
    // The mask keeps the lead byte's payload: 5 bits of two bytes, 4 of three, 3 of four. For E2
    // 82 AC that is 2, and the two following bytes add 6 bits each to make 0x20AC.
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next >> 6) != 2) return std::nullopt;
      c = (c << 6) | (next & 0x3F);
    }
    i += length;
    // These code points have the same value as their byte. Taking them first also keeps U+0000
    // from matching the zeros that mark unused places in the table.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      out += static_cast<char>(c);
      continue;
    }
    const char32_t* hit = std::find(std::begin(kHigh), std::end(kHigh), c);
    if (hit == std::end(kHigh)) return std::nullopt;
    // The place in the table gives the byte: 0x20AC stands first and becomes 0x80, 0x0178 stands
    // last and becomes 0x9F.
    out += static_cast<char>(0x80 + (hit - std::begin(kHigh)));
  }
  return out;
}

}  // namespace veltrix::test

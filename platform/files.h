#pragma once
// File-system services. Paths are the launcher's own text (UTF-8, "\" between
// parts); each platform turns them into what its file system takes.

#include <bitset>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace veltrix::platform {

// Length of a regular file, reached through a link when the path is one.
// Missing paths, folders and devices are "not found"; no data is read and
// nothing is changed, so a FIFO or a device never blocks.
std::optional<std::uint64_t> RegularFileLength(std::string_view path);

// Clears read-only, hidden and system (POSIX: makes the file owner-writable).
bool ResetAttributes(std::string_view path);

// What a name is itself: a link there (any reparse point on Windows) is one
// of the others, never followed. Nothing is opened.
enum class NameKind { Missing, File, Folder, Other };
struct Name {
  NameKind kind = NameKind::Missing;
  std::uint64_t length = 0;  // of a file
};
Name LookUpName(std::string_view path);

// ResetAttributes on the name itself: what a link points to is never changed.
bool ResetNameAttributes(std::string_view path);

// Removes the name itself: a link of any kind, also one to a folder, goes as
// the link and what it points to stays. A folder is never removed.
bool RemoveFile(std::string_view path);

// An open file that is closed when it goes out of scope. Errors of the
// explicit operations throw std::system_error naming the path.
class File {
 public:
  File() = default;
  File(std::intptr_t handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  const std::string& path() const { return path_; }
  std::intptr_t native() const { return handle_; }

 private:
  friend void Close(File& file);
  std::intptr_t handle_ = -1;
  std::string path_;
};

File OpenForReading(std::string_view path);
// Creates a new file, never through a link. When the name is taken, only a
// regular file that has no other name (hard link) is written over, emptied;
// a link of any kind, even one that points nowhere, or anything else there is
// a failure.
File CreateForWriting(std::string_view path);
// Up to buffer.size() bytes; 0 only at the end of the file.
std::size_t ReadSome(File& file, std::span<char> buffer);
void WriteAll(File& file, std::string_view bytes);
// Copies `length` bytes of `from`, from `offset` on, to `to` where its write
// position stands, and moves that position past them; the position of `from`
// stays where it was. Inside the kernel where the system and the file
// systems allow (Linux: copy_file_range), else through memory in large
// pieces. Returns the bytes copied: fewer only when `from` ends sooner.
std::uint64_t CopyRange(File& from, std::uint64_t offset, std::uint64_t length, File& to);
// Makes what was written durable before the file takes another's place.
void FlushToDisk(File& file);
// Closes and reports a failed close (the last chance to see a write error).
void Close(File& file);

// Opens an existing file for writing without truncating it.
File OpenForUpdate(std::string_view path);
// Ends the file where its write position stands.
void EndFileHere(File& file);
// Moves the file's read and write position to `offset` bytes from its start.
void SeekTo(File& file, std::uint64_t offset);
// Makes room for the file to be `length` bytes long before it is written, so
// that a full volume is reported here rather than part-way through the
// writes (POSIX: posix_fallocate; Windows: the file's allocation and end are
// extended to that length). Its bytes are left as they are.
void ReserveLength(File& file, std::uint64_t length);

// A new file beside `path` (same folder), open for reading and writing and
// with what CarryIdentity needs, that no other process can take: it has no
// name until MoveOver gives it its place where the system allows (Linux
// O_TMPFILE; Windows a delete pending from its creation, so that a start
// ended in any way leaves nothing). Where it must have a name ("<path>.<id>-
// <n>.tmp", which path() always gives, for messages), its process holds a
// lock on it from the moment it exists, and until it is moved a SIGTERM,
// SIGINT or SIGHUP that ends the process removes it first. Until then it is
// open only to its owner on POSIX, and on Windows has the access list it
// inherits from the folder. "Not found" when the folder does not allow new
// files (access denied, a read-only volume); any other failure throws naming
// the new file.
std::optional<File> CreateFileBeside(std::string_view path);
// Closes a file CreateFileBeside made that was not put in place; no name of
// it stays behind.
void DiscardFileBeside(File& file);
// Removes what CreateFileBeside made beside `path` and no process holds any
// more: whatever the id in its name says, never a file another start still
// writes, in this or any other process namespace.
void RemoveLeftoversBeside(std::string_view path);
// A new file in the system's temporary folder, open for reading and writing,
// that has no name (or loses it at once): it goes when it is closed, however
// the process ends.
File CreateScratchFile();
// Gives the open file `to` (one CreateFileBeside made) what identifies the
// open file `from` beyond its bytes, as far as this user may: POSIX its
// owner, permission bits, access list and extended attributes; Windows its
// attributes other than read-only, its creation time, and its owner, group,
// access list and integrity label. Through the handles, never the names, so
// a link put in place of either name meanwhile changes nothing. POSIX: an
// owner or group that cannot be kept is named in the access list with what it
// had, and this user's group, which takes its place, gets nothing; the set-ID
// bits go with it. Where no access list can be carried, others get no more
// than the old owner and group had, so that no one but this user gets in whom
// `from` kept out.
void CarryIdentity(File& from, File& to);
// Whether this user may delete `path`, and so put another file in its place:
// Windows asks the file's access list and its folder's; POSIX always answers
// yes, where a refused rename shows only when it is tried. A file that is only
// held open elsewhere passes.
bool MayReplace(std::string_view path);
// Puts `from` (open, made by CreateFileBeside) in the place of `to` in one
// step: `to` holds either its old or its new content, never a mix, whatever
// happens on the way. `from` stays open; when the move fails it is as it was.
void MoveOver(File& from, std::string_view to);
// The file that `path` names in the end when it is a symbolic link (or, on
// Windows, another name-surrogate reparse point); "not found" when it is not a
// link or its links cannot be followed. POSIX: the end may be a file still to
// be made (a dangling link); an end whose name holds a "\" throws
// std::system_error naming it, as the launcher's text cannot carry it.
std::optional<std::string> LinkTarget(std::string_view path);

// Waits, up to the limit, for a lock on the whole file that only other
// holders of the lock see: reading and writing the data is never blocked by
// it. Released on close. False when it could not be had in time.
enum class FileLock { Shared, Exclusive };
bool LockWithin(File& file, FileLock kind, std::chrono::milliseconds limit);

// POSIX: SIGTERM, SIGINT and SIGHUP wait from the hold until its release,
// and then take effect (holds nest). Windows: nothing to hold; no such
// request reaches a GUI process without a console or a window, and the end
// it can be given (TerminateProcess) is never held off.
void HoldEndingSignals();
void ReleaseEndingSignals();

// Whether a failure comes from another process having the file open at that
// moment, so that trying again shortly may succeed.
bool IsSharingConflict(int code);

// The text in the system's ANSI code page, or "not found" when a character
// has no exact form there (no best-fit substitutes). Windows: a name's lone
// surrogate has none in any code page. POSIX: the bytes as they stand.
std::optional<std::string> ToAnsiCodePage(std::string_view text);

// The bytes that begin a character of two bytes in the system's ANSI code
// page (Windows: the lead-byte ranges GetCPInfoEx reports); none in a
// single-byte code page or UTF-8, the stand-in's, where every byte that looks
// like a character is one.
std::bitset<256> AnsiLeadBytes();

// The short (8.3) form of an existing path, when the volume provides one.
std::optional<std::string> ShortPathName(std::string_view path);

}  // namespace veltrix::platform

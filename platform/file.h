#pragma once
// An open file and what is done with it. Paths are the launcher's own text
// (UTF-8, "\" between parts); each platform turns them into what its file
// system takes.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace veltrix::platform {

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

// Others may read and write the file meanwhile, never delete or rename it
// (where the system has sharing modes): a delete left pending on the open file
// would keep its name from a new file and then take the file with it.
File OpenForReading(std::string_view path);
// Whether an open failed only for the sharing of another handle on the file,
// so that it may succeed once that is closed.
bool IsSharingViolation(int code);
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
// stays where it was. Returns the bytes copied: fewer only when `from` ends
// sooner.
std::uint64_t CopyRange(File& from, std::uint64_t offset, std::uint64_t length, File& to);
// Makes what was written durable before the file takes another's place.
void FlushToDisk(File& file);
// Closes and reports a failed close (the last chance to see a write error).
void Close(File& file);

// Opens an existing file for writing without truncating it. Others may only
// read it meanwhile (where the system has sharing modes): the open is refused
// for sharing while another handle may write the file, and refuses every open
// for writing in turn, so no other program's writes mix with this one's.
File OpenForUpdate(std::string_view path);
// Ends the file where its write position stands.
void EndFileHere(File& file);
// Moves the file's read and write position to `offset` bytes from its start.
void SeekTo(File& file, std::uint64_t offset);
// Makes room for the file to be `length` bytes long before it is written, so
// that a full volume is reported here rather than part-way through the
// writes (the file's allocation and end are extended to that length). Its
// bytes are left as they are.
void ReserveLength(File& file, std::uint64_t length);

// Waits, up to the limit, for a lock on the whole file that only other
// holders of the lock see: reading and writing the data is never blocked by
// it. Released on close. False when it could not be had in time.
enum class FileLock { Shared, Exclusive };
bool LockWithin(File& file, FileLock kind, std::chrono::milliseconds limit);

}  // namespace veltrix::platform

// platform/files.h over the VirtualDisk: linked into a test program in place
// of the platform's own files.cpp. One function per operation, each handing
// the launcher's call to the disk, with the access and sharing modes the
// Windows layer asks for.

#include "platform/clock.h"
#include "platform/file_version.h"
#include "platform/files.h"
#include "platform/windows_rules/error_codes.h"
#include "tests/support/virtual_disk.h"

namespace veltrix::platform {

namespace {
using test::kLauncher;
using test::VirtualDisk;
using Disposition = VirtualDisk::Disposition;

VirtualDisk& Disk() { return VirtualDisk::Current(); }

VirtualDisk& Logged(std::string_view op, std::string_view path) {
  Disk().Log(op, path);
  return Disk();
}

File Opened(test::Handle handle) { return File(handle, Disk().Of(handle).path); }
}  // namespace

std::optional<std::uint64_t> RegularFileLength(std::string_view path) {
  return Logged("RegularFileLength", path).LengthOf(path);
}

bool ResetAttributes(std::string_view path) { return Logged("ResetAttributes", path).ResetAttributes(path); }

Name LookUpName(std::string_view path) { return Logged("LookUpName", path).LookUp(path); }

// No name on the disk is a link, so the name's attributes are the file's.
bool ResetNameAttributes(std::string_view path) {
  return Logged("ResetNameAttributes", path).ResetAttributes(path);
}

bool RemoveFile(std::string_view path) { return Logged("RemoveFile", path).Delete(path); }

File::File(File&& other) noexcept : handle_(other.handle_), path_(std::move(other.path_)) { other.handle_ = -1; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (handle_ != -1 && VirtualDisk::Alive()) Disk().Close(handle_);
    handle_ = other.handle_;
    path_ = std::move(other.path_);
    other.handle_ = -1;
  }
  return *this;
}

File::~File() {
  if (handle_ != -1 && VirtualDisk::Alive()) Disk().Close(handle_);
}

File OpenForReading(std::string_view path) {
  return Opened(Logged("OpenForReading", path)
                    .OpenAs(kLauncher, path, test::kRead, test::kShareRead | test::kShareWrite, Disposition::OpenExisting,
                            "Cannot open"));
}

bool IsSharingViolation(int code) { return code == test::win::kSharingViolation; }

File CreateForWriting(std::string_view path) {
  return Opened(Logged("CreateForWriting", path)
                    .OpenAs(kLauncher, path, test::kWrite, test::kShareRead, Disposition::OpenOrCreate, "Cannot create"));
}

std::size_t ReadSome(File& file, std::span<char> buffer) {
  return Disk().ReadNext(file.native(), buffer.data(), buffer.size());
}

void WriteAll(File& file, std::string_view bytes) { Disk().WriteNext(file.native(), bytes); }

std::uint64_t CopyRange(File& from, std::uint64_t offset, std::uint64_t length, File& to) {
  return Disk().CopyRange(from.native(), offset, length, to.native());
}

void FlushToDisk(File& file) { Logged("FlushToDisk", Disk().Of(file.native()).path); }

void Close(File& file) {
  if (file.handle_ == -1) return;
  const std::intptr_t handle = file.handle_;
  file.handle_ = -1;
  Disk().Close(handle);
}

File OpenForUpdate(std::string_view path) {
  return Opened(Logged("OpenForUpdate", path)
                    .OpenAs(kLauncher, path, test::kWrite, test::kShareRead, Disposition::OpenExisting, "Cannot write"));
}

void EndFileHere(File& file) { Disk().EndHere(file.native()); }

void SeekTo(File& file, std::uint64_t offset) { Disk().Seek(file.native(), offset); }

void ReserveLength(File& file, std::uint64_t length) {
  Logged("ReserveLength", file.path()).Reserve(file.native(), length);
}

std::optional<File> CreateFileBeside(std::string_view path) {
  const auto handle = Logged("CreateFileBeside", path).CreateBeside(path);
  if (!handle) return std::nullopt;
  return Opened(*handle);
}

// Closed, the file goes: its delete is pending until it is moved.
void DiscardFileBeside(File& file) {
  Logged("DiscardFileBeside", file.path());
  Close(file);
}

void RemoveLeftoversBeside(std::string_view path) { Logged("RemoveLeftoversBeside", path).RemoveLeftovers(path); }

File CreateScratchFile() { return Opened(Logged("CreateScratchFile", "").CreateScratch()); }

void CarryIdentity(File& from, File& to) {
  Logged("CarryIdentity", to.path()).CarryIdentity(from.native(), to.native());
}

bool MayReplace(std::string_view path) { return Logged("MayReplace", path).MayDelete(path); }

void MoveOver(File& from, std::string_view to) { Logged("MoveOver", to).Move(from.native(), to); }


FileVersion VersionOf(File& file) { return Logged("VersionOf", file.path()).VersionOf(file.native()); }
std::optional<FileVersion> VersionAt(std::string_view path) { return Logged("VersionAt", path).VersionAt(path); }

// The disk's clock, which moves only while the launcher waits.
Clock::time_point Now() { return Clock::time_point(Disk().now); }
void SleepFor(std::chrono::milliseconds pause) { Disk().Sleep(pause); }

// No path on the disk is a link.
std::optional<std::string> LinkTarget(std::string_view path) {
  Logged("LinkTarget", path);
  return std::nullopt;
}

bool LockWithin(File& file, FileLock kind, std::chrono::milliseconds limit) {
  Disk().Log(kind == FileLock::Shared ? "LockShared" : "LockExclusive", file.path());
  return Disk().LockWithin(file.native(), kind, limit);
}

// As the Windows layer answers: a replace refused while another process has
// the file open comes back as any of these.
bool IsSharingConflict(int code) { return IsWindowsSharingConflict(code); }

std::optional<std::string> ToAnsiCodePage(std::string_view text) { return test::ToWindows1252(text); }

// Windows-1252 has single-byte characters only.
std::bitset<256> AnsiLeadBytes() { return {}; }

std::optional<std::string> ShortPathName(std::string_view path) {
  return Logged("ShortPathName", path).ShortPath(path);
}

}  // namespace veltrix::platform

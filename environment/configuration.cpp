#include "environment/configuration.h"

#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <utility>

#include "environment/renderer_lines.h"
#include "file_helpers/file_helpers.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace veltrix {

namespace {
// C0 controls, DEL and (as UTF-8) the C1 controls.
bool HasControlCharacter(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F &&
        static_cast<unsigned char>(text[i + 1]) >= 0x80) {
      return true;
    }
  }
  return false;
}

// Large pieces keep the system calls few; memory stays at a few of them,
// whatever the length of a line.
constexpr std::size_t kPiece = std::size_t{1} << 19;

using Buffer = std::unique_ptr<char[]>;
Buffer NewBuffer() { return Buffer(new char[kPiece]); }

// Starts hold a lock for one pass over the file at most. A start that cannot
// have its lock in that time leaves the file as it stands: it is whole, and
// the start that holds the lock is bringing it up to date.
constexpr std::chrono::milliseconds kLockWait = platform::kPatience;

// The new text on its way into a file: gathered into large writes, and the
// old text's bytes that the pass no longer holds copied from the old file
// (inside the kernel where the system can).
class FileSink final : public TextSink {
 public:
  FileSink(platform::File& in, platform::File& out) : in_(in), out_(out) { pending_.reserve(kPiece); }
  void Put(std::string_view bytes) override {
    if (pending_.size() + bytes.size() > kPiece || bytes.size() >= kPiece / 4) Flush();
    if (bytes.size() >= kPiece / 4) {
      platform::WriteAll(out_, bytes);
      written_ += bytes.size();
    } else {
      pending_.append(bytes);
    }
  }
  void Carry(std::uint64_t offset, std::uint64_t length) override {
    Flush();
    const std::uint64_t copied = platform::CopyRange(in_, offset, length, out_);
    written_ += copied;
    // The old file ended sooner than when it was read: it changed meanwhile.
    if (copied < length) changed_ = true;
  }
  std::uint64_t Size() const { return written_ + pending_.size(); }
  bool Changed() const { return changed_; }
  // Writes what is left and ends the file there.
  void Finish() {
    Flush();
    platform::EndFileHere(out_);
  }

 private:
  void Flush() {
    platform::WriteAll(out_, pending_);
    written_ += pending_.size();
    pending_.clear();
  }
  platform::File& in_;
  platform::File& out_;
  std::string pending_;
  std::uint64_t written_ = 0;
  bool changed_ = false;
};

// Feeds the file from where the pass stands in it to its end; false as soon
// as the pass is over with nothing to write.
bool Feed(platform::File& in, RendererLines& pass, TextSink* sink) {
  platform::SeekTo(in, pass.offset);
  const Buffer buffer = NewBuffer();
  while (const std::size_t n = platform::ReadSome(in, {buffer.get(), kPiece})) {
    if (!FeedLines(pass, {buffer.get(), n}, sink)) return false;
  }
  return FinishLines(pass, sink);
}

// Whether the file must be rewritten: the pass that decides, from the file's
// start, kept for the writing (what it learnt spares looking at the old text
// again up to its last kept change); nothing when nothing is to be written.
std::optional<RendererLines> MustBeRewritten(platform::File& in, std::string_view rendererLine) {
  RendererLines pass = StartLines(rendererLine, platform::AnsiLeadBytes());
  if (!Feed(in, pass, nullptr)) return std::nullopt;
  return pass;
}

// Writes the new text into `out`; its length, or nothing when it turns out
// that nothing is to be written (the file changed since it was looked at).
std::optional<std::uint64_t> WriteNewText(platform::File& in, const RendererLines& decided, platform::File& out) {
  FileSink sink(in, out);
  std::optional<RendererLines> rest = ReplayChanges(decided, sink);
  if (rest && !Feed(in, *rest, &sink)) return std::nullopt;
  if (sink.Changed()) return std::nullopt;
  sink.Finish();
  return sink.Size();
}

// A new file beside the configuration that goes again unless it was put in place.
struct NewFile {
  explicit NewFile(platform::File opened) : file(std::move(opened)) {}
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile() {
    if (!placed) platform::DiscardFileBeside(file);
  }
  platform::File file;
  bool placed = false;
};

// For a configuration that cannot be replaced but can be written: the new
// text is complete in `staged` first, and its length is reserved before the
// first byte is overwritten, so a full volume leaves the old text standing.
// Starts on the same install take turns, and one that cannot have its turn
// leaves the file to the start that has it.
void RewriteInPlace(std::string_view path, platform::File& staged, std::uint64_t length) {
  platform::File target = platform::OpenForUpdate(path);
  if (!platform::LockWithin(target, platform::FileLock::Exclusive, kLockWait)) return;
  platform::ReserveLength(target, length);
  platform::SeekTo(staged, 0);
  const Buffer buffer = NewBuffer();
  while (const std::size_t n = platform::ReadSome(staged, {buffer.get(), kPiece})) {
    platform::WriteAll(target, {buffer.get(), n});
  }
  platform::EndFileHere(target);
  platform::FlushToDisk(target);
  platform::Close(target);
}

// Whether the file at `path` is still to be rewritten.
bool StillStale(std::string_view path, std::string_view rendererLine) {
  if (!FileHasContent(path)) return false;
  platform::File in = platform::OpenForReading(path);
  // Another start has the file for good: it is left to that one.
  if (!platform::LockWithin(in, platform::FileLock::Shared, kLockWait)) return false;
  return MustBeRewritten(in, rendererLine).has_value();
}

// Moves the new file over the old one. On Windows a file that another start
// has open cannot be replaced until it is closed again, and once another
// start has put the same text in place there is nothing left to do; many
// starts at once settle within moments. A move refused for any other reason
// (the file is a mount point, cannot be deleted, or the folder refuses
// changes) leaves the file to be rewritten where it stands.
void PutInPlace(NewFile& next, std::string_view path, std::string_view rendererLine, std::uint64_t length) {
  bool done = false;
  platform::RetryWithin(kLockWait, [&] {
    try {
      platform::MoveOver(next.file, path);
      next.placed = done = true;
      return true;
    } catch (const std::system_error& failure) {
      if (!platform::IsSharingConflict(failure.code().value())) return true;
      return done = !StillStale(path, rendererLine);
    }
  });
  if (next.placed) {
    platform::Close(next.file);
  } else if (!done) {
    RewriteInPlace(path, next.file, length);
  }
}

// The three steps: decide, write the new text, put it in place.
void Sync(std::string_view path, std::string_view rendererLine) {
  platform::File in = platform::OpenForReading(path);
  // Shared with the lock an in-place rewrite takes, so that no start decides
  // on, or copies from, a half-rewritten file.
  if (!platform::LockWithin(in, platform::FileLock::Shared, kLockWait)) return;
  const std::optional<RendererLines> decided = MustBeRewritten(in, rendererLine);
  if (!decided) return;

  // A file this user may not delete is rewritten where it stands from the
  // start: a new file given its access list could not be removed again.
  std::optional<platform::File> beside;
  if (platform::MayReplace(path)) beside = platform::CreateFileBeside(path);
  if (beside) {
    NewFile next(std::move(*beside));
    const std::optional<std::uint64_t> length = WriteNewText(in, *decided, next.file);
    if (!length) return;
    // While both are open: others who may write to the folder could put a
    // link in place of either name, and the flush then covers the identity too.
    platform::CarryIdentity(in, next.file);
    platform::Close(in);
    platform::FlushToDisk(next.file);
    PutInPlace(next, path, rendererLine, *length);
  } else {
    // The new text is made complete elsewhere.
    platform::File staged = platform::CreateScratchFile();
    const std::optional<std::uint64_t> length = WriteNewText(in, *decided, staged);
    platform::Close(in);
    if (length) RewriteInPlace(path, staged, *length);
  }
}
}  // namespace

std::optional<std::string> RendererLineFor(std::string_view home) {
  if (home.empty() || HasControlCharacter(home)) return std::nullopt;
  if (auto line = platform::ToAnsiCodePage(WithTrailingBackslash(home) + "bin\\pvengine.exe")) return line;
  // A folder the code page cannot hold is still reached by its 8.3 form.
  const std::optional<std::string> shortHome = platform::ShortPathName(home);
  if (!shortHome) return std::nullopt;
  return platform::ToAnsiCodePage(WithTrailingBackslash(*shortHome) + "bin\\pvengine.exe");
}

std::string ConfigurationPath(std::string_view installFolder) {
  return std::string(installFolder) + "\\lib\\veltrix.cfg";
}

void RemoveConfigurationLeftovers(std::string_view path) {
  std::optional<std::string> target;
  try {
    target = platform::LinkTarget(path);
  } catch (const std::system_error&) {
    // A link to a name this system cannot carry: a start that rewrites the
    // file reports it; clearing up is no reason to fail one that does not.
    return;
  }
  platform::RemoveLeftoversBeside(target.value_or(std::string(path)));
}

void SyncConfiguration(std::string_view path, std::string_view rendererLine) {
  if (!FileHasContent(path)) return;
  // A linked configuration stays a link: the file it names is rewritten.
  const std::string target = platform::LinkTarget(path).value_or(std::string(path));
  // Windows resets the attributes of a link itself; those of the file it names
  // decide whether that file can be replaced.
  if (target != path) platform::ResetAttributes(target);
  try {
    Sync(target, rendererLine);
  } catch (const std::bad_alloc&) {
    throw std::system_error(std::make_error_code(std::errc::not_enough_memory),
                            "Cannot rewrite \"" + target + "\"");
  }
}

}  // namespace veltrix

#include "environment/configuration.h"

#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <utility>

#include "environment/install_layout.h"
#include "environment/renderer_lines.h"
#include "file_helpers/file_helpers.h"
#include "platform/clock.h"
#include "platform/file_version.h"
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

// An editor saves now and then, not all the time: a start that finds the
// file saved under it this often leaves it to the editor.
constexpr int kTries = 3;

// What a start waits on others, in all: every wait takes what is left.
class Budget {
 public:
  Budget() : end_(platform::Now() + platform::kPatience) {}
  std::chrono::milliseconds Left() const {
    const platform::Clock::time_point now = platform::Now();
    if (now >= end_) return std::chrono::milliseconds(0);
    return std::chrono::ceil<std::chrono::milliseconds>(end_ - now);
  }

 private:
  platform::Clock::time_point end_;
};

// The new text on its way into a file: gathered into large writes, and the
// old text's bytes that the pieces no longer hold copied from the old file
// (inside the kernel where the system can).
class FileSink final : public TextSink {
 public:
  FileSink(platform::File& in, platform::File& out) : in_(in), out_(out) { pending_.reserve(kPiece); }
  void Put(std::string_view bytes) override {
    if (pending_.size() + bytes.size() > kPiece) Flush();
    if (bytes.size() >= kPiece) {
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

// Hands `feed` the file from `offset` to its end, piece after piece; false as
// soon as it answers false.
template <typename Feed>
bool ReadFrom(platform::File& in, std::uint64_t offset, Feed feed) {
  platform::SeekTo(in, offset);
  const Buffer buffer = NewBuffer();
  while (const std::size_t n = platform::ReadSome(in, {buffer.get(), kPiece})) {
    if (!feed(std::string_view(buffer.get(), n))) return false;
  }
  return true;
}

struct Rule {
  std::string_view rendererLine;
  LeadBytes leadBytes;
};

// The first line of the file that is to change; nothing when nothing is to
// be written.
std::optional<Line> Decide(platform::File& in, const Rule& rule) {
  Decider decider(rule.rendererLine, rule.leadBytes);
  if (!ReadFrom(in, 0, [&](std::string_view piece) { return decider.Feed(piece); })) return std::nullopt;
  return decider.Finish();
}

// Writes the new text into `out`; its length, or nothing when the old text
// is not the one decided on any more.
std::optional<std::uint64_t> WriteNewText(platform::File& in, const Rule& rule, const Line& first, platform::File& out) {
  FileSink sink(in, out);
  Writer writer(rule.rendererLine, rule.leadBytes, first, sink);
  if (!ReadFrom(in, writer.ResumeAt(), [&](std::string_view piece) { return writer.Feed(piece); }) ||
      !writer.Finish() || sink.Changed()) {
    return std::nullopt;
  }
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

// How putting the new text in place ended. Changed: the file is not the
// version the text was made from (another process saved it meanwhile). Held:
// another start kept its lock, or another program the file, for the whole
// budget, and the file is left as it stands.
enum class Outcome { Done, Changed, Refused, Held };

// Moves the new file over the old one. On Windows a file that another
// process has open cannot be replaced until it is closed again; many starts
// at once settle within moments. Refused for any other reason (the file is a
// mount point, cannot be deleted, or the folder refuses changes), or held for
// the whole budget, the file is to be rewritten where it stands.
Outcome MoveOver(NewFile& next, std::string_view path, const platform::FileVersion& version, const Budget& budget) {
  Outcome outcome = Outcome::Refused;
  platform::RetryWithin(budget.Left(), [&] {
    if (platform::VersionAt(path) != version) {
      outcome = Outcome::Changed;
      return true;
    }
    try {
      platform::MoveOver(next.file, path);
      next.placed = true;
      outcome = Outcome::Done;
      return true;
    } catch (const std::system_error& failure) {
      return !platform::IsSharingConflict(failure.code().value());
    }
  });
  if (next.placed) platform::Close(next.file);
  return outcome;
}

// A start's handles on the file share no deletion, so another start that
// holds it for a moment with the right to delete it (asking whether it may,
// or its text just moved in place) refuses them, and a handle to rewrite it
// in place is refused by any that may write it: `open` is tried again within
// the budget. Nothing when it is still refused so, `refused` then holding
// that failure; any other failure throws.
template <typename Open>
std::optional<platform::File> OpenWithin(const Budget& budget, Open open, std::exception_ptr& refused) {
  std::optional<platform::File> opened;
  platform::RetryWithin(budget.Left(), [&] {
    try {
      opened = open();
      return true;
    } catch (const std::system_error& failure) {
      if (!platform::IsSharingViolation(failure.code().value())) throw;
      refused = std::current_exception();
      return false;
    }
  });
  return opened;
}

// For a configuration that cannot be replaced but can be written: the new
// text is complete in `staged` first, and its length is reserved before the
// first byte is overwritten, so a full volume leaves the old text standing.
// Starts on the same install take turns, and one that cannot have its turn
// leaves the file to the start that has it. The file is opened sharing
// reading only, so no other program writes into it meanwhile: one that holds
// it to write (the editor keeps its configuration open) keeps the start off
// it, and the file is left as it stands for a later start to bring up to date.
Outcome RewriteInPlace(std::string_view path, platform::File& staged, std::uint64_t length,
                       const platform::FileVersion& version, const Budget& budget) {
  std::exception_ptr refused;
  std::optional<platform::File> opened = OpenWithin(budget, [&] { return platform::OpenForUpdate(path); }, refused);
  if (!opened) return Outcome::Held;
  platform::File& target = *opened;
  if (!platform::LockWithin(target, platform::FileLock::Exclusive, budget.Left())) return Outcome::Held;
  // Where the system has sharing modes no one else writes the file from here
  // on: the version seen now is the text overwritten.
  if (platform::VersionOf(target) != version) return Outcome::Changed;
  platform::ReserveLength(target, length);
  platform::SeekTo(staged, 0);
  const Buffer buffer = NewBuffer();
  while (const std::size_t n = platform::ReadSome(staged, {buffer.get(), kPiece})) {
    platform::WriteAll(target, {buffer.get(), n});
  }
  platform::EndFileHere(target);
  platform::FlushToDisk(target);
  platform::Close(target);
  return Outcome::Done;
}

// Decide, write the new text, put it in place: once.
Outcome SyncOnce(std::string_view path, const Rule& rule, const Budget& budget) {
  std::exception_ptr refused;
  std::optional<platform::File> opened = OpenWithin(budget, [&] { return platform::OpenForReading(path); }, refused);
  // Held off for the whole budget, the file cannot even be decided on: "in use".
  if (!opened) std::rethrow_exception(refused);
  platform::File& in = *opened;
  // Shared with the lock an in-place rewrite takes, so that no start decides
  // on, or copies from, a half-rewritten file.
  if (!platform::LockWithin(in, platform::FileLock::Shared, budget.Left())) return Outcome::Held;
  const platform::FileVersion version = platform::VersionOf(in);
  const std::optional<Line> first = Decide(in, rule);
  if (!first) return Outcome::Done;

  // A file this user may not delete is rewritten where it stands from the
  // start: a new file given its access list could not be removed again.
  std::optional<platform::File> beside;
  if (platform::MayReplace(path)) beside = platform::CreateFileBeside(path);
  if (!beside) {
    // The new text is made complete elsewhere.
    platform::File staged = platform::CreateScratchFile();
    const std::optional<std::uint64_t> length = WriteNewText(in, rule, *first, staged);
    platform::Close(in);
    if (!length) return Outcome::Changed;
    return RewriteInPlace(path, staged, *length, version, budget);
  }
  NewFile next(std::move(*beside));
  const std::optional<std::uint64_t> length = WriteNewText(in, rule, *first, next.file);
  if (!length) return Outcome::Changed;
  // While both are open: others who may write to the folder could put a
  // link in place of either name, and the flush then covers the identity too.
  platform::CarryIdentity(in, next.file);
  platform::Close(in);
  platform::FlushToDisk(next.file);
  const Outcome moved = MoveOver(next, path, version, budget);
  if (moved != Outcome::Refused) return moved;
  return RewriteInPlace(path, next.file, *length, version, budget);
}

void Sync(std::string_view path, std::string_view rendererLine) {
  const Budget budget;
  const Rule rule{rendererLine, platform::AnsiLeadBytes()};
  for (int tries = 1; SyncOnce(path, rule, budget) == Outcome::Changed && tries < kTries; ++tries) {
    if (!FileHasContent(path)) return;
  }
}
}  // namespace

std::optional<std::string> RendererLineFor(std::string_view home) {
  if (home.empty() || HasControlCharacter(home)) return std::nullopt;
  if (auto line = platform::ToAnsiCodePage(WithTrailingBackslash(home) + std::string(layout::kRenderer))) return line;
  // A folder the code page cannot hold is still reached by its 8.3 form.
  const std::optional<std::string> shortHome = platform::ShortPathName(home);
  if (!shortHome) return std::nullopt;
  return platform::ToAnsiCodePage(WithTrailingBackslash(*shortHome) + std::string(layout::kRenderer));
}

std::string ConfigurationPath(std::string_view installFolder) {
  return layout::Below(installFolder, layout::kConfiguration);
}

Configuration ConfigurationAt(std::string_view path) {
  return {std::string(path), platform::LinkTarget(path).value_or(std::string(path))};
}

void RemoveConfigurationLeftovers(const Configuration& configuration) {
  platform::RemoveLeftoversBeside(configuration.file);
}

void SyncConfiguration(const Configuration& configuration, std::string_view rendererLine) {
  if (!FileHasContent(configuration.path)) return;
  // Windows resets the attributes of a link itself; those of the file it names
  // decide whether that file can be replaced.
  if (configuration.file != configuration.path) platform::ResetAttributes(configuration.file);
  try {
    Sync(configuration.file, rendererLine);
  } catch (const std::bad_alloc&) {
    throw std::system_error(std::make_error_code(std::errc::not_enough_memory),
                            "Cannot rewrite \"" + configuration.file + "\"");
  }
}

}  // namespace veltrix

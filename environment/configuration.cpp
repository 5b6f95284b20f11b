#include "environment/configuration.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "environment/renderer_lines.h"
#include "file_helpers/file_helpers.h"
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

// Large pieces keep the system calls few; memory stays at a few of them.
constexpr std::size_t kPiece = std::size_t{1} << 19;

using Buffer = std::unique_ptr<char[]>;
Buffer NewBuffer() { return Buffer(new char[kPiece]); }

// How a pass reads the file: sharing the lock that an in-place rewrite takes
// for itself, so that no start decides on, or copies from, a half-rewritten
// file; or without it, under that rewrite's own lock or once the lock could
// not be had.
enum class Reading { SharingTheLock, WithoutTheLock };

// Starts hold the lock for one pass over the file at most. A lock held far
// longer is not one of ours, and the start goes on as it would without it.
constexpr std::chrono::milliseconds kLockWait{3000};

// Feeds the whole file to the pass; false as soon as the pass is over.
bool FeedFile(std::string_view path, RendererLines& pass, const TextSink& sink, Reading& reading) {
  platform::File in = platform::OpenForReading(path);
  if (reading == Reading::SharingTheLock && !platform::LockWithin(in, platform::FileLock::Shared, kLockWait)) {
    reading = Reading::WithoutTheLock;
  }
  const Buffer buffer = NewBuffer();
  for (;;) {
    const std::size_t n = platform::ReadSome(in, {buffer.get(), kPiece});
    if (n == 0) break;
    if (!FeedLines(pass, {buffer.get(), n}, sink)) return false;
  }
  platform::Close(in);
  return true;
}

// Reads without writing anything: most starts find the file as it should be.
bool NeedsRewrite(std::string_view path, std::string_view rendererLine, Reading& reading) {
  RendererLines pass = StartLines(rendererLine);
  return FeedFile(path, pass, {}, reading) && FinishLines(pass, {});
}

// Streams the new text of `path` into `out`; false when it turns out that
// nothing is to be written (the file changed since it was looked at).
bool WriteNewText(std::string_view path, std::string_view rendererLine, platform::File& out, Reading& reading) {
  std::string pending;
  pending.reserve(kPiece);
  const TextSink sink = [&out, &pending](std::string_view piece) {
    if (pending.size() + piece.size() > kPiece) {
      platform::WriteAll(out, pending);
      pending.clear();
    }
    if (piece.size() >= kPiece / 4) {
      platform::WriteAll(out, pending);
      pending.clear();
      platform::WriteAll(out, piece);
    } else {
      pending.append(piece);
    }
  };
  RendererLines pass = StartLines(rendererLine);
  if (!FeedFile(path, pass, sink, reading) || !FinishLines(pass, sink)) return false;
  platform::WriteAll(out, pending);
  return true;
}

// A new file that is closed and removed again unless it was put in place.
struct NewFile {
  explicit NewFile(platform::File opened) : file(std::move(opened)), path(file.path()) {}
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile() {
    if (placed) return;
    file = platform::File();
    platform::RemoveFile(path);
  }
  platform::File file;
  std::string path;
  bool placed = false;
};

// On Windows a file that another start has open cannot be replaced until it
// is closed again; and once another start has put the same text in place,
// there is nothing left to do. Many starts at once settle within moments.
void PutInPlace(NewFile& next, std::string_view path, std::string_view rendererLine, Reading& reading) {
  auto pause = std::chrono::milliseconds(5);
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  for (;;) {
    try {
      platform::MoveOver(next.path, path);
      next.placed = true;
      return;
    } catch (const std::system_error& failure) {
      if (!platform::IsSharingConflict(failure.code().value())) throw;
      if (!FileHasContent(path) || !NeedsRewrite(path, rendererLine, reading)) return;
      if (std::chrono::steady_clock::now() + pause > giveUp) throw;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(200));
  }
}

void ReplaceThrough(platform::File fresh, std::string_view path, std::string_view rendererLine, Reading& reading) {
  NewFile next(std::move(fresh));
  if (!WriteNewText(path, rendererLine, next.file, reading)) return;
  platform::FlushToDisk(next.file);
  platform::Close(next.file);
  PutInPlace(next, path, rendererLine, reading);
}

void CopyInto(std::string_view from, platform::File& to) {
  platform::File in = platform::OpenForReading(from);
  const Buffer buffer = NewBuffer();
  while (const std::size_t n = platform::ReadSome(in, {buffer.get(), kPiece})) {
    platform::WriteAll(to, {buffer.get(), n});
  }
}

// For a folder locked down except for the configuration itself. The new text
// is made complete elsewhere first, so the file is only opened to writes once
// nothing can go wrong but the writes themselves.
void RewriteInPlace(std::string_view path, std::string_view rendererLine) {
  platform::File target = platform::OpenForUpdate(path);
  // Starts on the same locked-down install take turns; the one that waited
  // may find the work done.
  platform::LockWithin(target, platform::FileLock::Exclusive, kLockWait);
  Reading reading = Reading::WithoutTheLock;
  if (!NeedsRewrite(path, rendererLine, reading)) return;
  NewFile staged(platform::CreateTemporaryFile());
  if (!WriteNewText(path, rendererLine, staged.file, reading)) return;
  platform::Close(staged.file);
  CopyInto(staged.path, target);
  platform::EndFileHere(target);
  platform::FlushToDisk(target);
  platform::Close(target);
}
}  // namespace

std::string RendererPathFor(std::string_view home) { return WithTrailingBackslash(home) + "bin\\pvengine.exe"; }

std::optional<std::string> RendererLineFor(std::string_view home) {
  if (home.empty() || HasControlCharacter(home)) return std::nullopt;
  return platform::ToAnsiCodePage(RendererPathFor(home));
}

std::string ConfigurationPath(std::string_view installFolder) {
  return std::string(installFolder) + "\\lib\\veltrix.cfg";
}

void SyncConfiguration(std::string_view path, std::string_view rendererLine) {
  Reading reading = Reading::SharingTheLock;
  if (!FileHasContent(path) || !NeedsRewrite(path, rendererLine, reading)) return;
  if (std::optional<platform::File> fresh = platform::CreateFileBeside(path)) {
    ReplaceThrough(std::move(*fresh), path, rendererLine, reading);
  } else {
    RewriteInPlace(path, rendererLine);
  }
}

}  // namespace veltrix

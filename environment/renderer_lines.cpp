#include "environment/renderer_lines.h"

#include <algorithm>

#include "environment/byte_search.h"

namespace veltrix {

namespace {
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::size_t kNone = std::string_view::npos;
// A name that runs across two pieces has at most this many bytes in the first.
constexpr std::size_t kTail = kRendererName.size() - 1;

unsigned char Byte(char c) { return static_cast<unsigned char>(c); }
}  // namespace

LineScanner::LineScanner(std::string_view rendererLine, const LeadBytes& leadBytes)
    : rendererLine_(rendererLine), leadBytes_(leadBytes) {}

void LineScanner::ResumeAfterLineAt(std::uint64_t offset) {
  pieceAt_ = offset;
  piece_ = {};
  skipLineEnd_ = true;
  afterCR_ = false;
  nextStartsInside_ = false;
  StartLine(offset);
}

// Whether bytes[at] begins a character. The lead bytes right before it pair
// up, counted from the nearest byte that is none (a character begins after
// it) or from the start of `bytes`, where one begins unless `startsInside`.
bool LineScanner::BeginsCharacter(std::string_view bytes, std::size_t at, bool startsInside) const {
  if (leadBytes_.none()) return true;
  std::size_t run = 0;
  while (run < at && leadBytes_[Byte(bytes[at - 1 - run])]) ++run;
  return (run % 2 == 1) == (run == at && startsInside);
}

// Whether the line, whose bytes from `at` on are `last`, is the renderer line.
bool LineScanner::Exact(std::uint64_t at, std::string_view last) const {
  const std::uint64_t before = at - lineStart_;
  return mayBeExact_ && before + last.size() == rendererLine_.size() &&
         rendererLine_.compare(static_cast<std::size_t>(before), last.size(), last) == 0;
}

void LineScanner::StartLine(std::uint64_t at) {
  lineStart_ = at;
  named_ = false;
  mayBeExact_ = true;
  tail_.clear();
}

// The piece ends inside the line, whose bytes in it begin at `from`: what the
// next piece needs of them.
void LineScanner::ContinueLine(std::size_t from) {
  const std::string_view part = piece_.substr(from);
  const bool partInside = from == 0 && startsInside_;
  const std::uint64_t before = pieceAt_ + from - lineStart_;
  mayBeExact_ = mayBeExact_ && before + part.size() <= rendererLine_.size() &&
                rendererLine_.compare(static_cast<std::size_t>(before), part.size(), part) == 0;
  nextStartsInside_ = !part.empty() && leadBytes_[Byte(part.back())] &&
                      BeginsCharacter(part, part.size() - 1, partInside);
  if (named_) return;
  // The tail begins a character, so that a name in it is told by its bytes alone.
  if (part.size() >= kTail) {
    std::size_t cut = part.size() - kTail;
    if (!BeginsCharacter(part, cut, partInside)) ++cut;
    tail_.assign(part.substr(cut));
    return;
  }
  tail_.append(part);
  if (tail_.size() > kTail) {
    std::size_t cut = tail_.size() - kTail;
    if (!BeginsCharacter(tail_, cut, false)) ++cut;
    tail_.erase(0, cut);
  }
}

void LineScanner::Take(std::string_view piece) {
  pieceAt_ += piece_.size();
  piece_ = piece;
  at_ = 0;
  if (piece.empty()) return;
  startsInside_ = nextStartsInside_;
  nextStartsInside_ = false;
  if (skipLineEnd_) {
    skipLineEnd_ = false;
    if (piece[0] == '\r' || piece[0] == '\n') at_ = 1;
    afterCR_ = piece[0] == '\r';
    StartLine(pieceAt_ + at_);
  }
  if (afterCR_ && at_ < piece.size()) {
    afterCR_ = false;
    if (piece[at_] == '\n') StartLine(pieceAt_ + ++at_);
  }
  // A name that began in the last piece.
  if (lineStart_ < pieceAt_ && !named_ && !tail_.empty()) {
    const std::string joined = tail_ + std::string(piece.substr(0, kTail));
    for (std::size_t at = joined.find(kRendererName); at < tail_.size() && !named_;
         at = joined.find(kRendererName, at + 1)) {
      named_ = BeginsCharacter(joined, at, false);
    }
  }
}

// The next line end in the piece from where the scan stands, or nothing; on
// the way, whether the line names the renderer. One search for the line ends
// and the name's first letter, so that each byte is looked at once.
std::size_t LineScanner::FindLineEnd() {
  constexpr char p = kRendererName[0];
  for (std::size_t at = at_;; ++at) {
    at = FindLineEndOr(piece_, at, named_ ? '\r' : p);
    if (at == kNone || piece_[at] != p) return at;
    named_ = piece_.compare(at, kRendererName.size(), kRendererName) == 0 &&
             BeginsCharacter(piece_, at, startsInside_);
  }
}

std::optional<Line> LineScanner::Next() {
  const std::size_t n = piece_.size();
  if (at_ >= n) return std::nullopt;
  std::size_t from = static_cast<std::size_t>(std::max(lineStart_, pieceAt_) - pieceAt_);
  std::size_t end = FindLineEnd();
  while (onlyToChange_ && end != kNone && !named_ && piece_[end] == '\r' && end + 1 < n && piece_[end + 1] == '\n') {
    at_ = from = end + 2;
    StartLine(pieceAt_ + at_);
    end = FindLineEnd();
  }
  if (end == kNone) {
    ContinueLine(from);
    at_ = n;
    return std::nullopt;
  }
  Line line{lineStart_, pieceAt_ + end, false, named_, false};
  line.exact = named_ && Exact(pieceAt_ + from, piece_.substr(from, end - from));
  at_ = end + 1;
  if (piece_[end] == '\r') {
    if (at_ == n) {
      afterCR_ = true;
    } else if (piece_[at_] == '\n') {
      line.crlf = true;
      ++at_;
    }
  }
  StartLine(pieceAt_ + at_);
  return line;
}

std::optional<Line> LineScanner::Last() {
  const std::uint64_t end = pieceAt_ + piece_.size();
  if (lineStart_ >= end) return std::nullopt;
  const Line line{lineStart_, end, false, named_, named_ && Exact(end, {})};
  StartLine(end);
  return line;
}

bool Decider::Note(const Line& line) {
  if (line.exact) {
    exact_ = true;
    return false;
  }
  named_ = named_ || line.named;
  if (!first_ && (line.named || !line.crlf)) first_ = line;
  return true;
}

bool Decider::Feed(std::string_view piece) {
  if (exact_) return false;
  scanner_.Take(piece);
  while (const std::optional<Line> line = scanner_.Next()) {
    if (!Note(*line)) return false;
  }
  return true;
}

std::optional<Line> Decider::Finish() {
  if (exact_) return std::nullopt;
  if (const std::optional<Line> line = scanner_.Last(); line && !Note(*line)) return std::nullopt;
  if (!named_) return std::nullopt;
  return first_;
}

Writer::Writer(std::string_view rendererLine, const LeadBytes& leadBytes, const Line& firstChange, TextSink& sink)
    : scanner_(rendererLine, leadBytes),
      rendererLine_(rendererLine),
      sink_(sink),
      resumeAt_(firstChange.end),
      heldAt_(firstChange.end) {
  if (firstChange.start > 0) sink_.Carry(0, firstChange.start);
  if (firstChange.named) {
    sink_.Put(rendererLine_);
  } else {
    sink_.Carry(firstChange.start, firstChange.end - firstChange.start);
  }
  sink_.Put(kLineEnd);
  scanner_.ResumeAfterLineAt(resumeAt_);
}

void Writer::Hand() {
  if (runStart_ < heldAt_) {
    const std::uint64_t to = std::min(runEnd_, heldAt_);
    sink_.Carry(runStart_, to - runStart_);
    runStart_ = to;
  }
  if (runStart_ < runEnd_) {
    sink_.Put(held_.substr(static_cast<std::size_t>(runStart_ - heldAt_), static_cast<std::size_t>(runEnd_ - runStart_)));
  }
  runStart_ = runEnd_;
}

// Lines that end in CR LF and name no renderer are carried in one stretch.
bool Writer::Write(const Line& line) {
  if (line.exact) return false;
  if (runStart_ == runEnd_) runStart_ = runEnd_ = line.start;
  if (line.named) {
    Hand();
    sink_.Put(rendererLine_);
    sink_.Put(kLineEnd);
  } else if (line.crlf) {
    runEnd_ = line.end + kLineEnd.size();
  } else {
    runEnd_ = line.end;
    Hand();
    sink_.Put(kLineEnd);
  }
  return true;
}

bool Writer::Feed(std::string_view piece) {
  scanner_.Take(piece);
  held_ = piece;
  heldAt_ = scanner_.PieceStart();
  while (const std::optional<Line> line = scanner_.Next()) {
    if (!Write(*line)) return false;
  }
  // While the piece still holds them.
  Hand();
  return true;
}

bool Writer::Finish() {
  // The last piece is gone: what is left of it comes from the old text.
  heldAt_ += held_.size();
  held_ = {};
  if (const std::optional<Line> line = scanner_.Last(); line && !Write(*line)) return false;
  Hand();
  sink_.Put(kLineEnd);
  return true;
}

}  // namespace veltrix

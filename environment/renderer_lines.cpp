#include "environment/renderer_lines.h"

#include <algorithm>
#include <vector>

#include "platform/search.h"

namespace veltrix {

namespace {
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::size_t kNone = std::string_view::npos;
// A name that runs across two pieces has at most this many bytes in the first.
constexpr std::size_t kTail = kRendererName.size() - 1;

// Whether bytes[at] begins a character. The lead bytes right before it pair
// up, counted from the nearest byte that is none (a character begins after
// it) or from the start of `bytes`, where one begins unless `startsInside`.
bool BeginsCharacter(const LeadBytes& lead, std::string_view bytes, std::size_t at, bool startsInside) {
  if (lead.none()) return true;
  std::size_t run = 0;
  while (run < at && lead[static_cast<unsigned char>(bytes[at - 1 - run])]) ++run;
  return (run % 2 == 1) == (run == at && startsInside);
}

std::size_t Find(std::string_view bytes, char c, std::size_t from) { return platform::FindByte(bytes, c, from); }

// The next match of the renderer's name at or after `from`, beginning a
// character or not: a search for its first letter, then a comparison.
std::size_t FindName(std::string_view bytes, std::size_t from) {
  for (std::size_t at = Find(bytes, kRendererName[0], from); at != kNone; at = Find(bytes, kRendererName[0], at + 1)) {
    if (bytes.size() - at < kRendererName.size()) return kNone;
    if (bytes.compare(at, kRendererName.size(), kRendererName) == 0) return at;
  }
  return kNone;
}

// Hands on the old text up to `upTo`: what the piece that begins at `at`
// holds as it is, what came before by where it stands.
void Hand(RendererLines& pass, TextSink* sink, std::uint64_t at, std::string_view bytes, std::uint64_t upTo) {
  if (upTo <= pass.handed) return;
  if (sink) {
    const std::uint64_t before = std::min(upTo, at);
    if (pass.handed < before) sink->Carry(pass.handed, before - pass.handed);
    const std::uint64_t from = std::max(pass.handed, at);
    if (from < upTo) sink->Put(bytes.substr(static_cast<std::size_t>(from - at), static_cast<std::size_t>(upTo - from)));
  }
  pass.handed = upTo;
}

void Note(RendererLines& pass, std::uint64_t from, std::uint64_t to, bool rendererLine) {
  if (pass.changeCount < kKeptChanges) {
    pass.changes[pass.changeCount++] = {from, to, rendererLine};
  } else {
    pass.allChanges = false;
  }
}

// Whether the line, which began before `at` and whose bytes from there are
// `last`, is exactly the renderer line.
bool IsExact(const RendererLines& pass, std::uint64_t at, std::string_view last) {
  const std::string_view line = pass.rendererLine;
  const std::uint64_t before = at - pass.lineStart;
  return pass.mayBeExact && before + last.size() == line.size() &&
         line.substr(static_cast<std::size_t>(before)) == last;
}

void StartLine(RendererLines& pass, std::uint64_t at) {
  pass.lineStart = at;
  pass.tail.clear();
  pass.named = false;
  pass.mayBeExact = true;
}

// The piece ends inside a line, whose bytes in it are `part`, from `partAt`
// in the old text (inside a character when `startsInside`).
void ContinueLine(RendererLines& pass, std::uint64_t partAt, std::string_view part, bool startsInside) {
  const std::string_view line = pass.rendererLine;
  const std::uint64_t before = partAt - pass.lineStart;
  pass.mayBeExact = pass.mayBeExact && before + part.size() <= line.size() &&
                    line.substr(static_cast<std::size_t>(before), part.size()) == part;
  if (pass.named) return;
  // The tail begins a character, so that a name in it is told by its bytes alone.
  if (part.size() >= kTail) {
    std::size_t from = part.size() - kTail;
    if (!BeginsCharacter(pass.leadBytes, part, from, startsInside)) ++from;
    pass.tail.assign(part.substr(from));
    return;
  }
  pass.tail.append(part);
  if (pass.tail.size() > kTail) {
    std::size_t from = pass.tail.size() - kTail;
    if (!BeginsCharacter(pass.leadBytes, pass.tail, from, false)) ++from;
    pass.tail.erase(0, from);
  }
}

// Whether `bytes` hold the name where a character begins (their start begins one).
bool HoldsName(const RendererLines& pass, std::string_view bytes) {
  for (std::size_t at = bytes.find(kRendererName); at != kNone; at = bytes.find(kRendererName, at + 1)) {
    if (BeginsCharacter(pass.leadBytes, bytes, at, false)) return true;
  }
  return false;
}
}  // namespace

RendererLines StartLines(std::string_view rendererLine, const LeadBytes& leadBytes) {
  RendererLines pass;
  pass.rendererLine = rendererLine;
  pass.leadBytes = leadBytes;
  return pass;
}

// One search for CR, one for LF and one for the name over the piece, each
// made again only once the pass is past its last hit, so that no byte is
// looked at twice. Runs of lines that end in CR LF and name no renderer are
// handed on in one piece.
bool FeedLines(RendererLines& pass, std::string_view bytes, TextSink* sink) {
  if (pass.exact) return false;
  const std::uint64_t at = pass.offset;
  pass.offset += bytes.size();
  if (bytes.empty()) return true;
  const std::size_t n = bytes.size();
  std::size_t i = 0;  // where the search goes on
  if (pass.afterCR) {
    pass.afterCR = false;
    if (bytes.front() == '\n') {
      // The LF of a CR LF that the last piece ended with: that end is made.
      i = 1;
      StartLine(pass, at + 1);
      if (pass.handed == at) pass.handed = at + 1;
      if (pass.changeCount > 0 && pass.changes[pass.changeCount - 1].to == at) ++pass.changes[pass.changeCount - 1].to;
    }
  }
  // The piece begins inside a character that the last one began.
  const bool startsInside = pass.lineStart < at && !pass.named &&
                            !BeginsCharacter(pass.leadBytes, pass.tail, pass.tail.size(), false);
  if (pass.lineStart < at && !pass.named && !pass.tail.empty()) {
    pass.named = HoldsName(pass, pass.tail + std::string(bytes.substr(0, kTail)));
  }
  std::size_t cr = Find(bytes, '\r', i);
  std::size_t lf = Find(bytes, '\n', i);
  std::size_t name = FindName(bytes, i);  // a match, beginning a character or not
  for (;;) {
    if (!pass.named && cr < lf && lf == cr + 1 && lf < name) {
      // Lines that end in CR LF and name no renderer: stepped over.
      do {
        i = lf + 1;
        cr = Find(bytes, '\r', i);
        lf = Find(bytes, '\n', i);
      } while (cr < lf && lf == cr + 1 && lf < name);
      StartLine(pass, at + i);
    }
    const std::size_t end = std::min(cr, lf);  // of the line the search is in
    for (; !pass.named && name < end; name = FindName(bytes, name + 1)) {
      pass.named = BeginsCharacter(pass.leadBytes, bytes, name, startsInside);
      if (pass.named) break;
    }
    if (end == kNone) break;
    const bool crlf = bytes[end] == '\r' && end + 1 < n && bytes[end + 1] == '\n';
    std::size_t next = end + (crlf ? 2 : 1);
    if (!pass.named && !sink && !pass.allChanges) {
      // Deciding, once no further change is kept: only lines that name the
      // renderer matter, so the pass goes straight to the line of the next name.
      next = std::min(name, n);
      while (bytes[next - 1] != '\r' && bytes[next - 1] != '\n') --next;  // stops after `end`
      if (bytes[next - 1] == '\r' && next == n) pass.afterCR = true;
    } else if (pass.named) {
      // A renderer line ends.
      const std::string_view last =
          pass.lineStart >= at ? bytes.substr(static_cast<std::size_t>(pass.lineStart - at),
                                              end - static_cast<std::size_t>(pass.lineStart - at))
                               : bytes.substr(0, end);
      if (IsExact(pass, std::max(pass.lineStart, at), last)) {
        pass.exact = true;
        return false;
      }
      if (bytes[end] == '\r' && end + 1 == n) pass.afterCR = true;
      Hand(pass, sink, at, bytes, pass.lineStart);
      if (sink) {
        sink->Put(pass.rendererLine);
        sink->Put(kLineEnd);
      }
      Note(pass, pass.lineStart, at + next, true);
      pass.replaced = true;
      pass.handed = at + next;
    } else if (!crlf) {
      // A lone CR or LF ends a line that names no renderer.
      Hand(pass, sink, at, bytes, at + end);
      if (sink) sink->Put(kLineEnd);
      Note(pass, at + end, at + end + 1, false);
      pass.handed = at + end + 1;
      if (bytes[end] == '\r' && end + 1 == n) pass.afterCR = true;
    }
    StartLine(pass, at + next);
    i = next;
    if (cr < i) cr = Find(bytes, '\r', i);
    if (lf < i) lf = Find(bytes, '\n', i);
    if (name < i) name = FindName(bytes, i);
  }
  // The piece ends inside a line, unless it ended with a line end.
  Hand(pass, sink, at, bytes, pass.lineStart);
  if (pass.lineStart >= pass.offset) return true;
  const std::size_t from = pass.lineStart > at ? static_cast<std::size_t>(pass.lineStart - at) : 0;
  ContinueLine(pass, at + from, bytes.substr(from), from == 0 && startsInside);
  return true;
}

bool FinishLines(RendererLines& pass, TextSink* sink) {
  if (pass.exact) return false;
  const std::uint64_t end = pass.offset;
  if (pass.lineStart < end) {
    if (pass.named) {
      if (IsExact(pass, end, {})) {
        pass.exact = true;
        return false;
      }
      Hand(pass, sink, end, {}, pass.lineStart);
      if (sink) sink->Put(pass.rendererLine);
      Note(pass, pass.lineStart, end, true);
      pass.replaced = true;
    } else {
      Hand(pass, sink, end, {}, end);
      Note(pass, end, end, false);
    }
    if (sink) sink->Put(kLineEnd);
    pass.handed = end;
    StartLine(pass, end);
  }
  if (sink) sink->Put(kLineEnd);
  Note(pass, end, end, false);
  return pass.replaced;
}

std::optional<RendererLines> ReplayChanges(const RendererLines& decided, TextSink& sink) {
  std::uint64_t at = 0;
  bool replaced = false;
  for (std::size_t i = 0; i < decided.changeCount; ++i) {
    const Change& change = decided.changes[i];
    if (change.from > at) sink.Carry(at, change.from - at);
    if (change.rendererLine) sink.Put(decided.rendererLine);
    sink.Put(kLineEnd);
    replaced = replaced || change.rendererLine;
    at = change.to;
  }
  if (decided.allChanges) return std::nullopt;
  RendererLines pass = StartLines(decided.rendererLine, decided.leadBytes);
  pass.offset = pass.lineStart = pass.handed = at;
  pass.replaced = replaced;
  return pass;
}

RewrittenLines RewriteLines(std::string_view text, std::string_view rendererLine, const LeadBytes& leadBytes) {
  StringSink sink(text);
  RendererLines pass = StartLines(rendererLine, leadBytes);
  if (!FeedLines(pass, text, &sink) || !FinishLines(pass, &sink)) return {};
  return {std::move(sink.text), true};
}

namespace {
// CR LF, CR and LF each end a line; a last line without an end still counts.
std::vector<std::string_view> WholeLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}


// Walks the line a character at a time.
bool NamesRenderer(std::string_view line, const LeadBytes& leadBytes) {
  for (std::size_t i = 0; i < line.size(); i += leadBytes[static_cast<unsigned char>(line[i])] ? 2 : 1) {
    if (line.substr(i).starts_with(kRendererName)) return true;
  }
  return false;
}
}  // namespace

RewrittenLines RewriteLinesByRule(std::string_view text, std::string_view rendererLine, const LeadBytes& leadBytes) {
  RewrittenLines result;
  bool replaced = false;
  for (std::string_view line : WholeLines(text)) {
    if (NamesRenderer(line, leadBytes)) {
      if (line == rendererLine) return {};
      result.text.append(rendererLine);
      replaced = true;
    } else {
      result.text.append(line);
    }
    result.text.append("\r\n");
  }
  if (!replaced) return {};
  result.text.append("\r\n");
  result.write = true;
  return result;
}

}  // namespace veltrix

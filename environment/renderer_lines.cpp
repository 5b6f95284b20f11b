#include "environment/renderer_lines.h"

#include <algorithm>
#include <cstring>
#include <vector>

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

// Whether the renderer's name stands at bytes[at], beginning a character.
bool NameAt(const RendererLines& pass, std::string_view bytes, std::size_t at, bool startsInside) {
  return bytes.compare(at, kRendererName.size(), kRendererName) == 0 &&
         BeginsCharacter(pass.leadBytes, bytes, at, startsInside);
}

// Sixteen bytes at a time (a vector type of GCC and Clang), so that the search
// does not depend on how fast the C library's memchr is: the Windows build's
// msvcrt, and Wine's, look at one byte at a time.
using Block = unsigned char __attribute__((vector_size(16)));
constexpr std::size_t kBlock = sizeof(Block);

// Through references: a vector passed by value would change the calling
// convention on a 32-bit build without SSE.
void Load(Block& block, const char* at) { std::memcpy(&block, at, kBlock); }

template <typename Mask>
bool Any(const Mask& mask) {
  std::uint64_t halves[2];
  std::memcpy(halves, &mask, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}

// The first byte at or after `from` that a run of lines ending in CR LF and
// naming no renderer cannot hold: a CR not followed by LF (or ending the
// piece), an LF not after a CR, or the name's first letter before its second.
// A name begun in the piece before is not this search's to find. `ends` is
// moved to the last place before that where a CR or LF may stand (the block
// that holds it), and left alone when none was passed.
std::size_t FindNotable(std::string_view bytes, std::size_t from, std::size_t& ends) {
  const char* p = bytes.data();
  const std::size_t n = bytes.size();
  const auto first = static_cast<unsigned char>(kRendererName[0]);
  const auto second = static_cast<unsigned char>(kRendererName[1]);
  const auto notable = [&](std::size_t k) {
    if (p[k] == '\r') return k + 1 == n || p[k + 1] != '\n';
    if (p[k] == '\n') return k == 0 || p[k - 1] != '\r';
    return static_cast<unsigned char>(p[k]) == first && k + 1 < n && static_cast<unsigned char>(p[k + 1]) == second;
  };
  std::size_t i = from;
  if (i == n) return kNone;
  // An LF here is the one byte that no pair below looks at.
  if (notable(i)) return i;
  if (p[i] == '\r' || p[i] == '\n') ends = i;
  // Each byte paired with the next: a CR without an LF after it, or an LF
  // without a CR before it, makes the two differ, and the name's first two
  // letters are such a pair too.
  while (i + 4 * kBlock + 1 <= n) {
    Block h0, h1, h2, h3, n0, n1, n2, n3;
    Load(h0, p + i);
    Load(h1, p + i + kBlock);
    Load(h2, p + i + 2 * kBlock);
    Load(h3, p + i + 3 * kBlock);
    Load(n0, p + i + 1);
    Load(n1, p + i + kBlock + 1);
    Load(n2, p + i + 2 * kBlock + 1);
    Load(n3, p + i + 3 * kBlock + 1);
    const auto c0 = h0 == '\r', c1 = h1 == '\r', c2 = h2 == '\r', c3 = h3 == '\r';
    if (Any((c0 ^ (n0 == '\n')) | ((h0 == first) & (n0 == second)) | (c1 ^ (n1 == '\n')) |
            ((h1 == first) & (n1 == second)) | (c2 ^ (n2 == '\n')) | ((h2 == first) & (n2 == second)) |
            (c3 ^ (n3 == '\n')) | ((h3 == first) & (n3 == second)))) {
      break;
    }
    // Each LF here follows a CR: where the last CR stands bounds the last line end.
    if (Any(c0 | c1 | c2 | c3)) ends = i;
    i += 4 * kBlock;
  }
  while (i + kBlock + 1 <= n) {
    Block here, next;
    Load(here, p + i);
    Load(next, p + i + 1);
    const auto cr = here == '\r';
    if (Any((cr ^ (next == '\n')) | ((here == first) & (next == second)))) break;
    if (Any(cr)) ends = i;
    i += kBlock;
  }
  for (; i < n; ++i) {
    if (notable(i)) return i;
    if (p[i] == '\r' || p[i] == '\n') ends = i;
  }
  return kNone;
}

// The first CR or LF at or after `from`.
std::size_t FindLineEnd(std::string_view bytes, std::size_t from) {
  const char* p = bytes.data();
  const std::size_t n = bytes.size();
  std::size_t i = from;
  for (; i + 2 * kBlock <= n; i += 2 * kBlock) {
    Block one, two;
    Load(one, p + i);
    Load(two, p + i + kBlock);
    if (Any((one == '\r') | (one == '\n') | (two == '\r') | (two == '\n'))) break;
  }
  for (; i < n; ++i) {
    if (p[i] == '\r' || p[i] == '\n') return i;
  }
  return kNone;
}

// Where the line holding `at` begins, given that its last line end before
// `at` stands at or after `floor`.
std::size_t LineBegin(std::string_view bytes, std::size_t at, std::size_t floor) {
  std::size_t k = at;
  while (k > floor && bytes[k - 1] != '\r' && bytes[k - 1] != '\n') --k;
  return k;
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

// The search skips runs of lines that end in CR LF and name no renderer in
// blocks; the pass stops only at the name, at other line ends, and at the
// end of a renderer line.
bool FeedLines(RendererLines& pass, std::string_view bytes, TextSink* sink) {
  if (pass.exact) return false;
  const std::uint64_t at = pass.offset;
  pass.offset += bytes.size();
  if (bytes.empty()) return true;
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
  // Where the last line end the search passed may stand: none yet, so the
  // line holding `i` begins at `pass.lineStart`.
  std::size_t ends = kNone;
  for (;;) {
    std::size_t end = kNone;  // where a line that must be looked at ends
    if (pass.named) {
      end = FindLineEnd(bytes, i);
      if (end == kNone) break;
    } else {
      const std::size_t k = FindNotable(bytes, i, ends);
      if (k == kNone) break;
      if (bytes[k] != '\r' && bytes[k] != '\n') {
        i = k + 1;
        if (!NameAt(pass, bytes, k, startsInside)) continue;
        if (ends != kNone) StartLine(pass, at + LineBegin(bytes, k, ends));
        pass.named = true;
        continue;
      }
      // A lone CR or LF ends a line that names no renderer.
      Hand(pass, sink, at, bytes, at + k);
      if (sink) sink->Put(kLineEnd);
      Note(pass, at + k, at + k + 1, false);
      pass.handed = at + k + 1;
      if (bytes[k] == '\r' && k + 1 == bytes.size()) pass.afterCR = true;
      StartLine(pass, at + k + 1);
      i = k + 1;
      ends = kNone;
      continue;
    }
    // A renderer line ends.
    const std::string_view last =
        pass.lineStart >= at ? bytes.substr(static_cast<std::size_t>(pass.lineStart - at), end - (pass.lineStart - at))
                             : bytes.substr(0, end);
    if (IsExact(pass, std::max(pass.lineStart, at), last)) {
      pass.exact = true;
      return false;
    }
    const bool crlf = bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n';
    const std::size_t next = end + (crlf ? 2 : 1);
    if (bytes[end] == '\r' && end + 1 == bytes.size()) pass.afterCR = true;
    Hand(pass, sink, at, bytes, pass.lineStart);
    if (sink) {
      sink->Put(pass.rendererLine);
      sink->Put(kLineEnd);
    }
    Note(pass, pass.lineStart, at + next, true);
    pass.replaced = true;
    pass.handed = at + next;
    StartLine(pass, at + next);
    i = next;
    ends = kNone;
  }
  // The piece ends inside a line, unless it ended with a line end.
  if (!pass.named && ends != kNone) StartLine(pass, at + LineBegin(bytes, bytes.size(), ends));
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

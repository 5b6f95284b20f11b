#include "environment/renderer_lines.h"

#include <algorithm>
#include <cstring>

namespace veltrix {

namespace {
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::size_t kNone = std::string_view::npos;
// A name that runs across two pieces has at most this many bytes in the first.
constexpr std::size_t kTail = kRendererName.size() - 1;

std::size_t Find(std::string_view bytes, char c, std::size_t from) {
  if (from >= bytes.size()) return kNone;
  const void* hit = std::memchr(bytes.data() + from, c, bytes.size() - from);
  return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - bytes.data()) : kNone;
}

// Whether bytes[at] begins a character. The lead bytes right before it pair
// up, counted from the nearest byte that is none (a character begins after
// it) or from the start of `bytes`, where one begins unless `startsInside`.
bool BeginsCharacter(const LeadBytes& lead, std::string_view bytes, std::size_t at, bool startsInside) {
  if (lead.none()) return true;
  std::size_t run = 0;
  while (run < at && lead[static_cast<unsigned char>(bytes[at - 1 - run])]) ++run;
  return (run % 2 == 1) == (run == at && startsInside);
}

// The first name at or after `from` that begins a character.
std::size_t FindName(const RendererLines& pass, std::string_view bytes, std::size_t from, bool startsInside) {
  std::size_t at = bytes.find(kRendererName, from);
  while (at != kNone && !BeginsCharacter(pass.leadBytes, bytes, at, startsInside)) {
    at = bytes.find(kRendererName, at + 1);
  }
  return at;
}

void Put(TextSink* sink, std::string_view bytes) {
  if (sink && !bytes.empty()) sink->Put(bytes);
}

// Whether the line, whose last part is `last`, is exactly the renderer line.
bool IsExact(const RendererLines& pass, std::string_view last) {
  const std::string_view line = pass.rendererLine;
  return pass.mayBeExact && pass.lineLength + last.size() == line.size() &&
         line.substr(static_cast<std::size_t>(pass.lineLength)) == last;
}

// A renderer line ends: the sink takes the renderer line in its place.
void Replace(RendererLines& pass, TextSink* sink) {
  pass.replaced = true;
  if (!sink) return;
  sink->CutBackTo(pass.lineStart);
  sink->Put(pass.rendererLine);
  sink->Put(kLineEnd);
}

void StartLine(RendererLines& pass) {
  pass.lineLength = 0;
  pass.tail.clear();
  pass.named = false;
  pass.mayBeExact = true;
}

// The piece ends inside a line, whose bytes in it are `part`.
void ContinueLine(RendererLines& pass, std::string_view part, bool startsInside) {
  const std::string_view line = pass.rendererLine;
  pass.mayBeExact = pass.mayBeExact && pass.lineLength + part.size() <= line.size() &&
                    line.substr(static_cast<std::size_t>(pass.lineLength), part.size()) == part;
  pass.lineLength += part.size();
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
}  // namespace

RendererLines StartLines(std::string_view rendererLine, const LeadBytes& leadBytes) {
  RendererLines pass;
  pass.rendererLine = rendererLine;
  pass.leadBytes = leadBytes;
  return pass;
}

// One plain pass with memchr over the piece: each search is made again only
// once the pass is past its last hit, and runs of lines that end in CR LF and
// name no renderer are handed on in one piece. Measured on 100 MB, this is as
// fast as the hand-vectorised searches it replaced (see BENCHMARKS.md).
bool FeedLines(RendererLines& pass, std::string_view bytes, TextSink* sink) {
  if (pass.exact) return false;
  std::size_t begin = 0;  // where the current line begins in this piece
  if (pass.afterCR && !bytes.empty()) {
    pass.afterCR = false;
    if (bytes.front() == '\n') begin = 1;
  }
  // The piece begins inside a character that the last one began.
  const bool startsInside =
      pass.lineLength > 0 && !pass.named && !BeginsCharacter(pass.leadBytes, pass.tail, pass.tail.size(), false);
  if (pass.lineLength > 0 && !pass.named) {
    const std::string joined = pass.tail + std::string(bytes.substr(0, kTail));
    pass.named = FindName(pass, joined, 0, false) != kNone;
  }
  std::size_t run = begin;  // bytes from here to `begin` are carried as they stand
  std::size_t cr = Find(bytes, '\r', begin);
  std::size_t lf = Find(bytes, '\n', begin);
  std::size_t name = FindName(pass, bytes, begin, startsInside);
  for (std::size_t end = std::min(cr, lf); end != kNone; end = std::min(cr, lf)) {
    // Deciding alone, only lines that name the renderer matter: the pass
    // goes straight to the line of the next name. Measured: without this a
    // 100 MB file takes three times as long as reading it.
    if (!sink && end < name && !pass.named) {
      const std::size_t to = std::min(name, bytes.size());
      std::size_t last = to;
      while (last > end && bytes[last - 1] != '\r' && bytes[last - 1] != '\n') --last;
      if (bytes[last - 1] == '\r' && last == bytes.size()) pass.afterCR = true;
      StartLine(pass);
      begin = last;
      cr = Find(bytes, '\r', begin);
      lf = Find(bytes, '\n', begin);
      continue;
    }
    const bool crlf = bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n';
    const std::size_t next = end + (crlf ? 2 : 1);
    if (bytes[end] == '\r' && end + 1 == bytes.size()) pass.afterCR = true;
    if (pass.named || name < end) {
      if (IsExact(pass, bytes.substr(begin, end - begin))) {
        pass.exact = true;
        return false;
      }
      Put(sink, bytes.substr(run, begin - run));
      if (pass.lineLength == 0 && sink) pass.lineStart = sink->Size();
      Replace(pass, sink);
      run = next;
    } else if (!crlf) {
      Put(sink, bytes.substr(run, end - run));
      Put(sink, kLineEnd);
      run = next;
    }
    StartLine(pass);
    begin = next;
    if (cr < begin) cr = Find(bytes, '\r', begin);
    if (lf < begin) lf = Find(bytes, '\n', begin);
    if (name < begin) name = FindName(pass, bytes, begin, startsInside);
  }
  Put(sink, bytes.substr(run, begin - run));
  const std::string_view rest = bytes.substr(std::min(begin, bytes.size()));
  if (rest.empty()) return true;
  if (pass.lineLength == 0 && sink) pass.lineStart = sink->Size();
  pass.named = pass.named || name != kNone;
  if (!pass.named) Put(sink, rest);
  ContinueLine(pass, rest, begin == 0 && startsInside);
  return true;
}

bool FinishLines(RendererLines& pass, TextSink* sink) {
  if (pass.exact) return false;
  if (pass.lineLength > 0) {
    if (pass.named) {
      if (IsExact(pass, {})) {
        pass.exact = true;
        return false;
      }
      Replace(pass, sink);
    } else {
      Put(sink, kLineEnd);
    }
    StartLine(pass);
  }
  Put(sink, kLineEnd);
  return pass.replaced;
}

RewrittenLines RewriteLines(std::string_view text, std::string_view rendererLine, const LeadBytes& leadBytes) {
  StringSink sink;
  RendererLines pass = StartLines(rendererLine, leadBytes);
  if (!FeedLines(pass, text, &sink) || !FinishLines(pass, &sink)) return {};
  return {std::move(sink.text), true};
}

}  // namespace veltrix

#include "environment/renderer_lines.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace veltrix {

namespace {
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::size_t kNone = std::string_view::npos;

std::size_t Find(std::string_view bytes, char c, std::size_t from) {
  if (from >= bytes.size()) return kNone;
  const void* hit = std::memchr(bytes.data() + from, c, bytes.size() - from);
  return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - bytes.data()) : kNone;
}

std::size_t FindLineEnd(std::string_view bytes, std::size_t from) {
  return std::min(Find(bytes, '\r', from), Find(bytes, '\n', from));
}

// Where the line holding `at` begins, looking back no further than `from`.
std::size_t LineStart(std::string_view bytes, std::size_t from, std::size_t at) {
  while (at > from && bytes[at - 1] != '\r' && bytes[at - 1] != '\n') --at;
  return at;
}

// A large file names the renderer once or never. Blocks are sieved for two
// of the name's rarer letters at their distance (a loop compilers turn into
// vector code); only a block that passes is searched byte by byte.
std::size_t FindName(std::string_view bytes, std::size_t from) {
  constexpr std::size_t n = kRendererName.size();
  constexpr std::size_t block = 64;
  constexpr std::size_t a = 1;   // 'v'
  constexpr std::size_t b = 10;  // 'x'
  const char* data = bytes.data();
  const std::size_t size = bytes.size();
  std::size_t i = from;
  for (; i + block + n <= size; i += block) {
    unsigned char candidate = 0;
    for (std::size_t k = 0; k < block; ++k) {
      const auto first = static_cast<unsigned char>(data[i + k + a] == kRendererName[a]);
      const auto second = static_cast<unsigned char>(data[i + k + b] == kRendererName[b]);
      candidate |= first & second;
    }
    if (!candidate) continue;
    for (std::size_t k = 0; k < block; ++k) {
      if (std::memcmp(data + i + k, kRendererName.data(), n) == 0) return i + k;
    }
  }
  for (; i + n <= size; ++i) {
    if (std::memcmp(data + i, kRendererName.data(), n) == 0) return i;
  }
  return kNone;
}

// The length of the line end at `end`. A CR that ends the piece may still be
// followed by an LF in the next one, which is then skipped.
std::size_t LineEndLength(RendererLines& pass, std::string_view bytes, std::size_t end) {
  if (bytes[end] != '\r') return 1;
  if (end + 1 == bytes.size()) {
    pass.afterCR = true;
    return 1;
  }
  return bytes[end + 1] == '\n' ? 2 : 1;
}

void Emit(const TextSink& sink, std::string_view piece) {
  if (sink && !piece.empty()) sink(piece);
}

// A complete line that is not carried over as it stands. False at the exact
// renderer line.
bool TakeLine(RendererLines& pass, std::string_view line, bool renderer, const TextSink& sink) {
  if (renderer) {
    if (line == pass.rendererLine) {
      pass.exact = true;
      return false;
    }
    pass.replaced = true;
    Emit(sink, pass.rendererLine);
  } else {
    Emit(sink, line);
  }
  Emit(sink, kLineEnd);
  return true;
}

bool IsRendererLine(std::string_view line) { return FindName(line, 0) != kNone; }

// Completes the line begun in an earlier piece. Returns where the rest of the
// piece starts, or kNone when the line goes on past it or the pass is over.
std::size_t CompletePartial(RendererLines& pass, std::string_view bytes, std::size_t pos, const TextSink& sink) {
  const std::size_t end = FindLineEnd(bytes, pos);
  if (end == kNone) {
    pass.partial.append(bytes.substr(pos));
    return kNone;
  }
  pass.partial.append(bytes.substr(pos, end - pos));
  const std::size_t next = end + LineEndLength(pass, bytes, end);
  const bool going = TakeLine(pass, pass.partial, IsRendererLine(pass.partial), sink);
  pass.partial.clear();
  return going ? next : kNone;
}

// Keeps the line that the piece leaves unfinished from `pos` on.
void KeepUnfinished(RendererLines& pass, std::string_view bytes, std::size_t pos) {
  const std::size_t start = LineStart(bytes, pos, bytes.size());
  if (start > pos && bytes[start - 1] == '\r' && start == bytes.size()) pass.afterCR = true;
  pass.partial.assign(bytes.substr(start));
}

// Deciding only: nothing but the lines that name the renderer matters, so
// the piece is searched for the name alone.
bool ScanLines(RendererLines& pass, std::string_view bytes, std::size_t pos) {
  for (std::size_t name = FindName(bytes, pos); name != kNone; name = FindName(bytes, pos)) {
    const std::size_t start = LineStart(bytes, pos, name);
    const std::size_t end = FindLineEnd(bytes, name + kRendererName.size());
    if (end == kNone) {
      pass.partial.assign(bytes.substr(start));
      return true;
    }
    if (!TakeLine(pass, bytes.substr(start, end - start), true, {})) return false;
    pos = end + LineEndLength(pass, bytes, end);
  }
  KeepUnfinished(pass, bytes, pos);
  return true;
}

// Whether every line of the complete lines in `region` ends in CR LF: then
// every CR is followed by an LF and every LF follows a CR. One loop over the
// bytes, which compilers turn into vector code.
bool EndsAreCrLf(std::string_view region) {
  if (region.empty()) return true;
  if (region.front() == '\n' || region.back() == '\r') return false;
  constexpr std::size_t block = 64;
  const char* data = region.data();
  const std::size_t pairs = region.size() - 1;
  std::size_t i = 0;
  for (; i + block <= pairs; i += block) {
    unsigned char odd = 0;
    for (std::size_t k = 0; k < block; ++k) {
      odd |= static_cast<unsigned char>((data[i + k] == '\r') ^ (data[i + k + 1] == '\n'));
    }
    if (odd) return false;
  }
  for (; i < pairs; ++i) {
    if ((data[i] == '\r') != (data[i + 1] == '\n')) return false;
  }
  return true;
}

// Complete lines that name no renderer: carried over as they stand when they
// all end in CR LF, line by line otherwise.
void CarryRegion(RendererLines& pass, std::string_view bytes, std::size_t pos, std::size_t end,
                 const TextSink& sink) {
  if (EndsAreCrLf(bytes.substr(pos, end - pos))) {
    Emit(sink, bytes.substr(pos, end - pos));
    return;
  }
  std::size_t run = pos;
  std::size_t nextCR = Find(bytes, '\r', pos);
  std::size_t nextLF = Find(bytes, '\n', pos);
  while (pos < end) {
    const std::size_t lineEnd = std::min(nextCR, nextLF);
    const std::size_t endLength = LineEndLength(pass, bytes, lineEnd);
    if (endLength != 2) {
      Emit(sink, bytes.substr(run, pos - run));
      TakeLine(pass, bytes.substr(pos, lineEnd - pos), false, sink);
      run = lineEnd + endLength;
    }
    pos = lineEnd + endLength;
    if (nextCR < pos) nextCR = Find(bytes, '\r', pos);
    if (nextLF < pos) nextLF = Find(bytes, '\n', pos);
  }
  Emit(sink, bytes.substr(run, pos - run));
}

// Writing: the piece is cut at the lines that name the renderer; what lies
// between is carried over.
bool CarryLines(RendererLines& pass, std::string_view bytes, std::size_t pos, const TextSink& sink) {
  for (std::size_t name = FindName(bytes, pos); name != kNone; name = FindName(bytes, pos)) {
    const std::size_t start = LineStart(bytes, pos, name);
    const std::size_t end = FindLineEnd(bytes, name + kRendererName.size());
    if (end == kNone) {
      CarryRegion(pass, bytes, pos, start, sink);
      pass.partial.assign(bytes.substr(start));
      return true;
    }
    CarryRegion(pass, bytes, pos, start, sink);
    if (!TakeLine(pass, bytes.substr(start, end - start), true, sink)) return false;
    pos = end + LineEndLength(pass, bytes, end);
  }
  const std::size_t unfinished = LineStart(bytes, pos, bytes.size());
  CarryRegion(pass, bytes, pos, unfinished, sink);
  pass.partial.assign(bytes.substr(unfinished));
  return true;
}
}  // namespace

RendererLines StartLines(std::string_view rendererLine) {
  RendererLines pass;
  pass.rendererLine = rendererLine;
  return pass;
}

bool FeedLines(RendererLines& pass, std::string_view bytes, const TextSink& sink) {
  if (pass.exact) return false;
  if (bytes.empty()) return true;
  std::size_t pos = 0;
  if (pass.afterCR) {
    pass.afterCR = false;
    if (bytes.front() == '\n') pos = 1;
  }
  if (!pass.partial.empty()) {
    pos = CompletePartial(pass, bytes, pos, sink);
    if (pos == kNone) return !pass.exact;
  }
  return sink ? CarryLines(pass, bytes, pos, sink) : ScanLines(pass, bytes, pos);
}

bool FinishLines(RendererLines& pass, const TextSink& sink) {
  if (pass.exact) return false;
  if (!pass.partial.empty()) {
    const bool going = TakeLine(pass, pass.partial, IsRendererLine(pass.partial), sink);
    pass.partial.clear();
    if (!going) return false;
  }
  Emit(sink, kLineEnd);
  return pass.replaced;
}

RewrittenLines RewriteLines(std::string_view text, std::string_view rendererLine) {
  RewrittenLines result;
  RendererLines pass = StartLines(rendererLine);
  const TextSink sink = [&result](std::string_view piece) { result.text.append(piece); };
  if (!FeedLines(pass, text, sink)) return {};
  result.write = FinishLines(pass, sink);
  if (!result.write && pass.exact) result.text.clear();
  return result;
}

}  // namespace veltrix

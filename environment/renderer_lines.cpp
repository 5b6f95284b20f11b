#include "environment/renderer_lines.h"

#include <algorithm>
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

// A complete line, not to be carried over as it stands. False at the exact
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

bool IsRendererLine(std::string_view line) { return line.find(kRendererName) != kNone; }

// Completes the line begun in an earlier piece; returns where the rest starts,
// or kNone when the line goes on past this piece or the pass is over.
std::size_t CompletePartial(RendererLines& pass, std::string_view bytes, std::size_t pos, const TextSink& sink,
                            bool& over) {
  const std::size_t end = FindLineEnd(bytes, pos);
  if (end == kNone) {
    pass.partial.append(bytes.substr(pos));
    return kNone;
  }
  pass.partial.append(bytes.substr(pos, end - pos));
  const std::size_t next = end + LineEndLength(pass, bytes, end);
  over = !TakeLine(pass, pass.partial, IsRendererLine(pass.partial), sink);
  pass.partial.clear();
  return over ? kNone : next;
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
    bool over = false;
    pos = CompletePartial(pass, bytes, pos, sink, over);
    if (pos == kNone) return !over;
  }
  // Lines that end in CR LF and name no renderer are carried over in runs,
  // straight from the piece; the next CR, LF and renderer name are each
  // searched once and remembered until passed.
  std::size_t run = pos;
  std::size_t nextCR = Find(bytes, '\r', pos);
  std::size_t nextLF = Find(bytes, '\n', pos);
  std::size_t nextName = bytes.find(kRendererName, pos);
  for (;;) {
    const std::size_t end = std::min(nextCR, nextLF);
    if (end == kNone) break;
    const bool renderer = nextName < end;
    const std::size_t endLength = LineEndLength(pass, bytes, end);
    if (renderer || endLength != 2) {
      const std::string_view line = bytes.substr(pos, end - pos);
      if (renderer && line == pass.rendererLine) {
        pass.exact = true;
        return false;
      }
      Emit(sink, bytes.substr(run, pos - run));
      TakeLine(pass, line, renderer, sink);
      run = end + endLength;
    }
    pos = end + endLength;
    if (nextCR < pos) nextCR = Find(bytes, '\r', pos);
    if (nextLF < pos) nextLF = Find(bytes, '\n', pos);
    if (nextName < pos) nextName = bytes.find(kRendererName, pos);
  }
  Emit(sink, bytes.substr(run, pos - run));
  pass.partial.assign(bytes.substr(pos));
  return true;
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

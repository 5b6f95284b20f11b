#include "tests/support/renderer_rule.h"

#include <algorithm>
#include <optional>

namespace veltrix::test {

namespace {
// The pieces of text[from, end) cut where `cuts` says, each a copy that goes
// once it was fed, as a reading buffer is used again. Each stands `shift`
// bytes past an address aligned for any word, in a block of its own size
// (the sanitizers see a read past its end).
template <typename Feed>
bool InPieces(std::string_view text, std::size_t from, const std::vector<std::size_t>& cuts, std::size_t shift,
              Feed feed) {
  const auto fed = [&](std::size_t to) {
    std::vector<char> block(shift + (to - from));
    std::copy(text.begin() + static_cast<std::ptrdiff_t>(from), text.begin() + static_cast<std::ptrdiff_t>(to),
              block.begin() + static_cast<std::ptrdiff_t>(shift));
    return feed(std::string_view(block.data() + shift, to - from));
  };
  for (const std::size_t cut : cuts) {
    if (cut <= from || cut >= text.size()) continue;
    if (!fed(cut)) return false;
    from = cut;
  }
  return from >= text.size() || fed(text.size());
}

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

RewrittenLines RewriteLines(std::string_view text, std::string_view rendererLine, const LeadBytes& leadBytes,
                            const std::vector<std::size_t>& cuts, std::size_t shift) {
  Decider decider(rendererLine, leadBytes);
  if (!InPieces(text, 0, cuts, shift, [&](std::string_view piece) { return decider.Feed(piece); })) return {};
  const std::optional<Line> first = decider.Finish();
  if (!first) return {};
  StringSink sink(text);
  Writer writer(rendererLine, leadBytes, *first, sink);
  const bool whole =
      InPieces(text, static_cast<std::size_t>(writer.ResumeAt()), cuts, shift,
               [&](std::string_view piece) { return writer.Feed(piece); }) &&
      writer.Finish();
  // The text did not change: the writer must agree with the decision.
  if (!whole) return {"the writer met the exact line that the decider did not", true};
  return {std::move(sink.text), true};
}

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

}  // namespace veltrix::test

#pragma once
// The configuration's lines with every renderer line pointed at the renderer's
// current place. Pure: bytes in, bytes out, no files. The text may arrive in
// pieces of any size, so a file is passed through with memory bounded by its
// longest line.
//
// A line ends at CR LF, a lone CR or a lone LF; the new text ends every line
// with CR LF and carries every other byte as it stands.

#include <functional>
#include <string>
#include <string_view>

namespace veltrix {

// A line naming this (exact case) is a renderer line.
inline constexpr std::string_view kRendererName = "pvengine.exe";

// Receives the new text piece by piece; the pieces may point into the input.
using TextSink = std::function<void(std::string_view)>;

// One pass over a text that arrives in pieces.
struct RendererLines {
  std::string rendererLine;  // the renderer line as the file is to hold it
  std::string partial;       // a line whose end has not arrived yet
  bool afterCR = false;      // the last piece ended in CR: a leading LF belongs to that end
  bool replaced = false;     // a differing renderer line was replaced
  bool exact = false;        // the exact line was met: the pass is over, nothing to write
};

RendererLines StartLines(std::string_view rendererLine);

// Takes the next piece of the text and hands the new text of the lines it
// completes to `sink` (an empty sink only decides). Returns false once the
// pass is over.
bool FeedLines(RendererLines& pass, std::string_view bytes, const TextSink& sink);

// The end of the text: its last line when that has no end, then one further
// CR LF. Answers whether the new text is to replace the old one: only when a
// line was replaced and no exact renderer line came.
bool FinishLines(RendererLines& pass, const TextSink& sink);

struct RewrittenLines {
  std::string text;
  bool write = false;
};

// The whole pass over a text held in memory.
RewrittenLines RewriteLines(std::string_view text, std::string_view rendererLine);

}  // namespace veltrix

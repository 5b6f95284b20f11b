#pragma once
// The configuration's lines with every renderer line pointed at the renderer's
// current place. Pure: bytes in, bytes out, no files. The text may arrive in
// pieces of any size, and the pass keeps no line whole: memory stays the same
// whatever the length of a line.
//
// A line ends at CR LF, a lone CR or a lone LF; the new text ends every line
// with CR LF and carries every other byte as it stands.
//
// The name counts only where it begins a character: in a code page of double-
// byte characters (932, 936, 949, 950) the second byte of one may be a Latin
// letter, so "pvengine.exe" may stand in the bytes of a text that does not
// hold it. Such a code page is given by its lead bytes; without any (a
// single-byte code page, UTF-8) every byte that matches begins a character.

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>

namespace veltrix {

// A line naming this (exact case) is a renderer line.
inline constexpr std::string_view kRendererName = "pvengine.exe";

// The bytes that begin a character of two bytes in the configuration's code
// page (each at 0x80 or above, as in every such code page).
using LeadBytes = std::bitset<256>;

// Where the new text goes. A line is handed on as it arrives; when it turns
// out to name the renderer, the sink is cut back to where the line began and
// takes the renderer line there instead.
class TextSink {
 public:
  virtual void Put(std::string_view bytes) = 0;
  // The length of the new text so far.
  virtual std::uint64_t Size() const = 0;
  // Drops what came after the first `size` bytes.
  virtual void CutBackTo(std::uint64_t size) = 0;

 protected:
  ~TextSink() = default;
};

// The new text held in memory.
class StringSink final : public TextSink {
 public:
  void Put(std::string_view bytes) override { text.append(bytes); }
  std::uint64_t Size() const override { return text.size(); }
  void CutBackTo(std::uint64_t size) override { text.resize(static_cast<std::size_t>(size)); }
  std::string text;
};

// One pass over a text that arrives in pieces: what it knows of the line that
// a piece left unfinished.
struct RendererLines {
  std::string rendererLine;     // the renderer line as the file is to hold it
  LeadBytes leadBytes;          // of the file's code page
  std::uint64_t lineLength = 0;  // bytes of the unfinished line so far
  std::uint64_t lineStart = 0;   // where the unfinished line begins in the new text
  std::string tail;             // its last bytes from a character's start, to find the name across pieces
  bool named = false;           // it names the renderer
  bool mayBeExact = true;       // it is the renderer line so far
  bool afterCR = false;         // the last piece ended in CR: a leading LF belongs to that end
  bool replaced = false;        // a differing renderer line was replaced
  bool exact = false;           // the exact line was met: the pass is over, nothing to write
};

RendererLines StartLines(std::string_view rendererLine, const LeadBytes& leadBytes = {});

// Takes the next piece of the text and hands the new text to `sink` (none
// only decides). Returns false once the pass is over.
bool FeedLines(RendererLines& pass, std::string_view bytes, TextSink* sink);

// The end of the text: its last line when that has no end, then one further
// CR LF. Answers whether the new text is to replace the old one: only when a
// line was replaced and no exact renderer line came.
bool FinishLines(RendererLines& pass, TextSink* sink);

struct RewrittenLines {
  std::string text;
  bool write = false;
};

// The whole pass over a text held in memory.
RewrittenLines RewriteLines(std::string_view text, std::string_view rendererLine,
                            const LeadBytes& leadBytes = {});

}  // namespace veltrix

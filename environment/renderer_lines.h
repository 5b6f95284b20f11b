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

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veltrix {

// A line naming this (exact case) is a renderer line.
inline constexpr std::string_view kRendererName = "pvengine.exe";

// The bytes that begin a character of two bytes in the configuration's code
// page (each at 0x80 or above, as in every such code page).
using LeadBytes = std::bitset<256>;

// Where the new text goes. The old text's bytes that the pass still holds come
// as they are; those of a line that began in an earlier piece come only once
// the line is known not to be a renderer line, by where they stand in the old
// text, so that nothing handed on is ever taken back.
class TextSink {
 public:
  // New bytes, or old ones the pass holds.
  virtual void Put(std::string_view bytes) = 0;
  // `length` bytes of the old text from `offset`, as they stand.
  virtual void Carry(std::uint64_t offset, std::uint64_t length) = 0;

 protected:
  ~TextSink() = default;
};

// The new text held in memory, made from an old text held in memory.
class StringSink final : public TextSink {
 public:
  explicit StringSink(std::string_view old) : old_(old) {}
  void Put(std::string_view bytes) override { text.append(bytes); }
  void Carry(std::uint64_t offset, std::uint64_t length) override {
    text.append(old_.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length)));
  }
  std::string text;

 private:
  std::string_view old_;
};

// Where the new text differs from the old: the old bytes from `from` up to
// `to` give way to the renderer line and CR LF, or to CR LF alone.
struct Change {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  bool rendererLine = false;
};
// A pass keeps this many changes, the first ones, for ReplayChanges.
inline constexpr std::size_t kKeptChanges = 16;

// One pass over a text that arrives in pieces: what it knows of the line that
// a piece left unfinished.
struct RendererLines {
  std::string rendererLine;      // the renderer line as the file is to hold it
  LeadBytes leadBytes;           // of the file's code page
  std::uint64_t offset = 0;      // where the next piece begins in the old text
  std::uint64_t lineStart = 0;   // where the unfinished line begins in the old text
  std::uint64_t handed = 0;      // the old text before this is in the sink (or changed)
  std::string tail;              // its last bytes from a character's start, to find the name across pieces
  bool named = false;            // it names the renderer
  bool mayBeExact = true;        // it is the renderer line so far
  bool afterCR = false;          // the last piece ended in CR: a leading LF belongs to that end
  bool replaced = false;         // a differing renderer line was replaced
  bool exact = false;            // the exact line was met: the pass is over, nothing to write
  std::array<Change, kKeptChanges> changes{};  // the first changes, in order
  std::size_t changeCount = 0;
  bool allChanges = true;        // no change went unkept
};

RendererLines StartLines(std::string_view rendererLine, const LeadBytes& leadBytes = {});

// Takes the next piece of the text and hands the new text to `sink` (none
// only decides). Returns false once the pass is over.
bool FeedLines(RendererLines& pass, std::string_view bytes, TextSink* sink);

// The end of the text: its last line when that has no end, then one further
// CR LF. Answers whether the new text is to replace the old one: only when a
// line was replaced and no exact renderer line came.
bool FinishLines(RendererLines& pass, TextSink* sink);

// After a pass that decided to write: hands `sink` the new text as far as the
// changes that pass kept reach, the old text between them by where it stands,
// so that none of it is looked at again. Gives the pass that is to go on from
// there (its `offset` in the old text), or nothing when the kept changes were
// all and the new text is complete.
std::optional<RendererLines> ReplayChanges(const RendererLines& decided, TextSink& sink);

struct RewrittenLines {
  std::string text;
  bool write = false;
};

// The whole pass over a text held in memory.
RewrittenLines RewriteLines(std::string_view text, std::string_view rendererLine,
                            const LeadBytes& leadBytes = {});

// The rule the pass keeps, written plainly over whole lines, which the unit
// tables and the fuzzer hold the pass to: a line naming the renderer (where a
// character begins) is replaced by the renderer line, the exact renderer line
// ends the pass with nothing to write, every other line is carried, each ended
// by CR LF, and one more CR LF closes a new text that replaced something.
// Holds every line at once: for tests, never for a file.
RewrittenLines RewriteLinesByRule(std::string_view text, std::string_view rendererLine,
                                  const LeadBytes& leadBytes = {});

}  // namespace veltrix

#pragma once
// The configuration's lines as the rewrite sees them. Pure: bytes in, lines
// out, no files. The text may arrive in pieces of any size, and no line is
// kept whole: memory stays the same whatever the length of a line.
//
// A line ends at CR LF, a lone CR or a lone LF. It names the renderer when it
// holds "pvengine.exe" where a character begins: in a code page of double-
// byte characters (932, 936, 949, 950) the second byte of one may be a Latin
// letter, so the name may stand in the bytes of a text that does not hold it.
// Such a code page is given by its lead bytes; without any (a single-byte
// code page, UTF-8) every byte that matches begins a character.

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "environment/install_layout.h"

namespace veltrix {

// A line naming this (exact case) is a renderer line.
inline constexpr std::string_view kRendererName = layout::kRendererName;

// The bytes that begin a character of two bytes in the configuration's code
// page (each at 0x80 or above, as in every such code page).
using LeadBytes = std::bitset<256>;

// One line, by where it stands in the text.
struct Line {
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // past its last byte, before its line end
  bool crlf = false;      // ended by CR LF, the end the new text gives every line
  bool named = false;     // names the renderer
  bool exact = false;     // is the renderer line, byte for byte
};

// Finds the lines of a text handed to it piece after piece.
class LineScanner {
 public:
  LineScanner(std::string_view rendererLine, const LeadBytes& leadBytes);
  // The scan begins at `offset`, right at the end of a line (its line end
  // comes first), as when it goes on after a line already dealt with.
  void ResumeAfterLineAt(std::uint64_t offset);

  // The next piece; the lines of the last one must all have been taken.
  void Take(std::string_view piece);
  // The next line that ends in the piece taken, or nothing once there is none.
  std::optional<Line> Next();
  // At the end of the text: its last line, when that has no line end.
  std::optional<Line> Last();

  // Where the piece taken begins in the text.
  std::uint64_t PieceStart() const { return pieceAt_; }
  // From now on the lines ended by CR LF that name no renderer are passed
  // over, not handed out: a text carries them as they stand.
  void HandOutOnlyLinesToChange() { onlyToChange_ = true; }

 private:
  bool BeginsCharacter(std::string_view bytes, std::size_t at, bool startsInside) const;
  bool Exact(std::uint64_t at, std::string_view last) const;
  void StartLine(std::uint64_t at);
  void ContinueLine(std::size_t from);
  std::size_t FindLineEnd();

  std::string rendererLine_;
  LeadBytes leadBytes_;
  std::string_view piece_;
  std::uint64_t pieceAt_ = 0;
  std::size_t at_ = 0;           // where the scan stands in the piece
  bool startsInside_ = false;    // the piece begins with the second byte of a character
  bool nextStartsInside_ = false;  // the same for the piece to come
  bool skipLineEnd_ = false;     // the piece begins with the end of a line already dealt with
  bool afterCR_ = false;         // the text so far ends in CR: a LF that follows belongs to it
  bool onlyToChange_ = false;
  // The line the scan is in.
  std::uint64_t lineStart_ = 0;
  bool named_ = false;
  bool mayBeExact_ = true;       // its bytes so far are those of the renderer line
  std::string tail_;             // its last bytes before the piece, from a character's start
};

// Where the new text goes: its own bytes, and stretches of the old text that
// it carries as they stand, by where they are there (those the pieces still
// hold come as bytes).
class TextSink {
 public:
  virtual void Put(std::string_view bytes) = 0;
  virtual void Carry(std::uint64_t offset, std::uint64_t length) = 0;

 protected:
  ~TextSink() = default;
};

// Whether a text is to be rewritten: only when a line names the renderer and
// no line is exactly the renderer line.
class Decider {
 public:
  Decider(std::string_view rendererLine, const LeadBytes& leadBytes) : scanner_(rendererLine, leadBytes) {
    scanner_.HandOutOnlyLinesToChange();
  }
  // False once the text is known to stay as it is.
  bool Feed(std::string_view piece);
  // At the end of the text: when it is to be rewritten, its first line that
  // the new text does not carry as it stands (every byte before it does).
  std::optional<Line> Finish();

 private:
  bool Note(const Line& line);
  LineScanner scanner_;
  std::optional<Line> first_;
  bool named_ = false;
  bool exact_ = false;
};

// Writes the new text: every line ended by CR LF, a renderer line as the
// renderer line, one more CR LF at the end. What the decision found comes
// first, without the old text before it being looked at again; the old text
// is then fed from ResumeAt() on.
class Writer {
 public:
  Writer(std::string_view rendererLine, const LeadBytes& leadBytes, const Line& firstChange, TextSink& sink);
  std::uint64_t ResumeAt() const { return resumeAt_; }
  // False when the text turns out not to be the one decided on (it holds the
  // exact renderer line): it changed since. The piece is not kept: the next
  // one or Finish may come once it is gone.
  bool Feed(std::string_view piece);
  bool Finish();

 private:
  bool Write(const Line& line);
  // Hands on the old text that is carried as it stands, up to the line under way.
  void Hand();
  LineScanner scanner_;
  std::string rendererLine_;
  TextSink& sink_;
  std::uint64_t resumeAt_;
  std::string_view held_;       // the piece being fed
  std::uint64_t heldAt_ = 0;    // where it begins in the old text
  std::uint64_t runStart_ = 0, runEnd_ = 0;  // old text still to hand on as it stands
};

}  // namespace veltrix

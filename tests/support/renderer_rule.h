#pragma once
// The configuration's rewrite over texts held in memory, for the unit tables
// and the fuzzer: the product's scanner, decider and writer fed in pieces,
// and the rule they keep written plainly over whole lines.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "environment/renderer_lines.h"

namespace veltrix::test {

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

struct RewrittenLines {
  std::string text;
  bool write = false;
};

// Decides, then writes, each over the text cut at `cuts` (ascending offsets),
// every piece `shift` bytes past an address aligned for any word.
RewrittenLines RewriteLines(std::string_view text, std::string_view rendererLine, const LeadBytes& leadBytes = {},
                            const std::vector<std::size_t>& cuts = {}, std::size_t shift = 0);

// The rule written plainly: a line naming the renderer (where a character
// begins) is replaced by the renderer line, the exact renderer line ends the
// pass with nothing to write, every other line is carried, each ended by
// CR LF, and one more CR LF closes a new text that replaced something.
RewrittenLines RewriteLinesByRule(std::string_view text, std::string_view rendererLine,
                                  const LeadBytes& leadBytes = {});

}  // namespace veltrix::test

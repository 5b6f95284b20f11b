// The configuration's rewrite on any bytes: it must not crash, and it must
// give what the rule written plainly gives (so every line it writes that is
// not the renderer line is one of the input's lines, in their order), whether
// the text comes whole or in pieces, the pieces at every alignment, with or
// without the lead bytes of a code page of double-byte characters. The word
// search under it must find what a search byte by byte finds.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "environment/byte_search.h"
#include "tests/support/renderer_rule.h"

namespace {

using veltrix::LeadBytes;
using veltrix::test::RewrittenLines;

// Code page 932's.
LeadBytes Leads932() {
  LeadBytes leads;
  for (unsigned b = 0x81; b <= 0xFC; ++b) leads.set(b, b <= 0x9F || b >= 0xE0);
  return leads;
}

constexpr std::string_view kRendererLine = "C:\\POV\\bin\\pvengine.exe";

bool Same(const RewrittenLines& a, const RewrittenLines& b) { return a.write == b.write && (!a.write || a.text == b.text); }

constexpr std::size_t kWord = sizeof(std::uintptr_t);

// Every match, one after the other, of the scanner's two searches in the text
// placed `shift` bytes past an aligned address, in a block of its own size.
void CompareSearches(std::string_view text, std::size_t shift) {
  std::vector<char> block(shift + text.size());
  text.copy(block.data() + shift, text.size());
  const std::string_view placed(block.data() + shift, text.size());
  for (const char c : {'p', '\r'}) {
    std::size_t from = 0;
    while (true) {
      std::size_t want = from;
      while (want < text.size() && text[want] != '\r' && text[want] != '\n' && text[want] != c) ++want;
      const std::size_t got = veltrix::FindLineEndOr(placed, from, c);
      if (got != (want < text.size() ? want : std::string_view::npos)) std::abort();
      if (want >= text.size()) break;
      from = want + 1;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 16;
  const LeadBytes leads = (data[0] & 0x80) ? Leads932() : LeadBytes();
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  const RewrittenLines expected = veltrix::test::RewriteLinesByRule(text, kRendererLine, leads);
  std::vector<std::size_t> cuts;
  for (std::size_t at = piece; at < text.size(); at += piece) cuts.push_back(at);
  for (std::size_t shift = 0; shift < kWord; ++shift) {
    CompareSearches(text, shift);
    if (!Same(veltrix::test::RewriteLines(text, kRendererLine, leads, {}, shift), expected)) std::abort();
    if (!Same(veltrix::test::RewriteLines(text, kRendererLine, leads, cuts, shift), expected)) std::abort();
  }
  return 0;
}

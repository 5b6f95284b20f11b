// The configuration's rewrite on any bytes: it must not crash, and it must
// give what the rule written plainly gives (so every line it writes that is
// not the renderer line is one of the input's lines, in their order), whether
// the text comes whole or in pieces, with or without the lead bytes of a code
// page of double-byte characters.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 16;
  const LeadBytes leads = (data[0] & 0x80) ? Leads932() : LeadBytes();
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  const RewrittenLines expected = veltrix::test::RewriteLinesByRule(text, kRendererLine, leads);
  if (!Same(veltrix::test::RewriteLines(text, kRendererLine, leads), expected)) std::abort();
  std::vector<std::size_t> cuts;
  for (std::size_t at = piece; at < text.size(); at += piece) cuts.push_back(at);
  if (!Same(veltrix::test::RewriteLines(text, kRendererLine, leads, cuts), expected)) std::abort();
  return 0;
}

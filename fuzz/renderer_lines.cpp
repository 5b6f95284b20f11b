// The pass over the configuration's lines on any bytes: it must not crash, it
// must give what the rule written plainly (RewriteLinesByRule) gives (so
// every line it writes that is not the renderer line is one of the input's
// lines, in their order), and cutting the input into pieces must not change
// the outcome, with or without the lead bytes of a code page of double-byte
// characters, nor making the new text from what a pass that only decided kept.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "environment/renderer_lines.h"

namespace {

using veltrix::LeadBytes;
using veltrix::RendererLines;

// Code page 932's.
LeadBytes Leads932() {
  LeadBytes leads;
  for (unsigned b = 0x81; b <= 0xFC; ++b) leads.set(b, b <= 0x9F || b >= 0xE0);
  return leads;
}

constexpr std::string_view kRendererLine = "C:\\POV\\bin\\pvengine.exe";

// The same pass in pieces of the given size.
veltrix::RewrittenLines InPieces(std::string_view text, std::size_t size, const LeadBytes& leads) {
  veltrix::StringSink sink(text);
  RendererLines pass = veltrix::StartLines(kRendererLine, leads);
  for (std::size_t at = 0; at < text.size(); at += size) {
    if (!veltrix::FeedLines(pass, text.substr(at, size), &sink)) return {};
  }
  if (!veltrix::FinishLines(pass, &sink)) return {};
  return {std::move(sink.text), true};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 16;
  const LeadBytes leads = (data[0] & 0x80) ? Leads932() : LeadBytes();
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  const veltrix::RewrittenLines whole = veltrix::RewriteLines(text, kRendererLine, leads);
  const veltrix::RewrittenLines expected = veltrix::RewriteLinesByRule(text, kRendererLine, leads);
  if (whole.write != expected.write || (whole.write && whole.text != expected.text)) std::abort();

  const veltrix::RewrittenLines pieces = InPieces(text, piece, leads);
  if (pieces.write != whole.write || (whole.write && pieces.text != whole.text)) std::abort();

  RendererLines decision = veltrix::StartLines(kRendererLine, leads);
  bool deciding = true;
  for (std::size_t at = 0; at < text.size() && deciding; at += piece) {
    deciding = veltrix::FeedLines(decision, text.substr(at, piece), nullptr);
  }
  if ((deciding && veltrix::FinishLines(decision, nullptr)) != whole.write) std::abort();
  if (!whole.write) return 0;

  // The new text made from the decision's changes and the pass from where
  // they end must be the same.
  veltrix::StringSink replayed(text);
  std::optional<RendererLines> rest = veltrix::ReplayChanges(decision, replayed);
  if (rest) {
    for (std::size_t at = static_cast<std::size_t>(rest->offset); at < text.size(); at += piece) {
      if (!veltrix::FeedLines(*rest, text.substr(at, piece), &replayed)) std::abort();
    }
    if (!veltrix::FinishLines(*rest, &replayed)) std::abort();
  }
  if (replayed.text != whole.text) std::abort();
  return 0;
}

// The pass over the configuration's lines on any bytes: it must not crash, it
// must give what the rule written plainly gives (so every line it writes that
// is not the renderer line is one of the input's lines, in their order), and
// cutting the input into pieces must not change the outcome, with or without
// the lead bytes of a code page of double-byte characters.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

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

// Independent of the pass: walks the line a character at a time.
bool NamesRenderer(std::string_view line, const LeadBytes& leads) {
  for (std::size_t i = 0; i < line.size(); i += leads[static_cast<unsigned char>(line[i])] ? 2 : 1) {
    if (line.substr(i).starts_with(veltrix::kRendererName)) return true;
  }
  return false;
}

constexpr std::string_view kRendererLine = "C:\\POV\\bin\\pvengine.exe";

// Independent of the pass: CR LF, CR and LF each end a line; a last line
// without an end still counts.
std::vector<std::string_view> InputLines(std::string_view text) {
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

// The rule written plainly, line by line: a renderer line is replaced by the
// renderer line, the exact one ends the pass with nothing to write, every
// other line is carried, each ended by CR LF, and one more CR LF closes a new
// text that replaced something.
veltrix::RewrittenLines Reference(std::string_view text, const LeadBytes& leads) {
  veltrix::RewrittenLines result;
  bool replaced = false;
  for (std::string_view line : InputLines(text)) {
    if (NamesRenderer(line, leads)) {
      if (line == kRendererLine) return {};
      result.text.append(kRendererLine);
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

// The same pass in pieces of the given size.
veltrix::RewrittenLines InPieces(std::string_view text, std::size_t size, const LeadBytes& leads) {
  veltrix::StringSink sink;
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
  const veltrix::RewrittenLines expected = Reference(text, leads);
  if (whole.write != expected.write || (whole.write && whole.text != expected.text)) std::abort();

  const veltrix::RewrittenLines pieces = InPieces(text, piece, leads);
  if (pieces.write != whole.write || (whole.write && pieces.text != whole.text)) std::abort();

  RendererLines decision = veltrix::StartLines(kRendererLine, leads);
  bool deciding = true;
  for (std::size_t at = 0; at < text.size() && deciding; at += piece) {
    deciding = veltrix::FeedLines(decision, text.substr(at, piece), nullptr);
  }
  if ((deciding && veltrix::FinishLines(decision, nullptr)) != whole.write) std::abort();
  return 0;
}

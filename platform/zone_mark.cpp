/*
 * Tells whether a file was marked as downloaded by reading its Zone.Identifier stream and parsing
 * it like a small INI file. HasDownloadMark gathers the raw bytes up to a limit, and ZoneOf turns
 * them into single-byte text and walks the lines for the first ZoneId in the right section.
 */
#include "platform/zone_mark.h"

#include <array>
#include <string>
#include <system_error>

#include "platform/files.h"

namespace veltrix::platform {

namespace {
constexpr std::size_t kLongestStream = 64 * 1024;  // a mark is a few lines; more is no mark

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Some tools write the stream in UTF-16: its ASCII text is all a mark holds.
std::string Narrowed(std::string_view bytes) {
  if (bytes.size() < 2 || bytes[0] != '\xFF' || bytes[1] != '\xFE') {
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    return std::string(bytes);
  }
  std::string narrow;
  // Starts behind the byte order mark and takes one unit at a time; an odd last byte is left out.
  // A unit with a high byte becomes '?', so it can match no name.
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
    narrow += bytes[i + 1] == '\0' ? bytes[i] : '?';
  }
  return narrow;
}
}  // namespace

std::optional<int> ZoneOf(std::string_view stream) {
  const std::string text = Narrowed(stream);
  std::string_view rest = text;
  bool inZoneTransfer = false;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const std::string_view line = Trimmed(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.starts_with('[')) {
      // Any other section header switches this off again, so a ZoneId elsewhere is passed over.
      inZoneTransfer = SameLetters(line, "[ZoneTransfer]");
      continue;
    }
    const auto equals = line.find('=');
    if (!inZoneTransfer || equals == std::string_view::npos || !SameLetters(Trimmed(line.substr(0, equals)), "ZoneId")) {
      continue;
    }
    const std::string_view value = Trimmed(line.substr(equals + 1));
    // The first ZoneId decides, even when it is no number: "3" gives 3, while "-1" and "100" give
    // none.
    if (value.empty() || value.size() > 2) return std::nullopt;
    int zone = 0;
    for (char c : value) {
      if (c < '0' || c > '9') return std::nullopt;
      zone = zone * 10 + (c - '0');
    }
    return zone;
  }
  return std::nullopt;
}

bool HasDownloadMark(std::string_view path) {
  std::string stream;
  try {
    File file = OpenForReading(std::string(path) + ":Zone.Identifier");
    std::array<char, 4096> buffer;
    // Reads at most one buffer beyond the limit, enough to tell below that the stream is too long.
    while (stream.size() <= kLongestStream) {
      const std::size_t n = ReadSome(file, buffer);
      if (n == 0) break;
      stream.append(buffer.data(), n);
    }
    Close(file);
  } catch (const std::system_error&) {
    return false;
  }
  if (stream.size() > kLongestStream) return false;
  const auto zone = ZoneOf(stream);
  return zone == 3 || zone == 4;
}

}  // namespace veltrix::platform

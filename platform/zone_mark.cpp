#include "platform/zone_mark.h"

#include <array>
#include <string>
#include <system_error>

#include "platform/files.h"

namespace veltrix::platform {

namespace {
// The longest line kept whole: a mark's own lines are short. Of a longer one
// (a URL) only its start is kept, so a stream of any length is read in
// bounded memory and each line still means what it means whole.
constexpr std::size_t kLongestLine = 256;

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

// The zone a stream names, read a piece at a time.
class ZoneReader {
 public:
  void Read(std::string_view bytes) {
    while (encoding_ == Encoding::Unknown && !bytes.empty()) {
      head_ += bytes.front();
      bytes.remove_prefix(1);
      if (head_.size() == 3) Begin();
    }
    Pass(bytes);
  }
  // Nothing that follows can change the answer.
  bool Decided() const { return decided_; }
  std::optional<int> End() {
    if (encoding_ == Encoding::Unknown) Begin();
    if (!decided_ && (!line_.empty() || cut_)) Line();
    return zone_;
  }

 private:
  enum class Encoding { Unknown, Narrow, Utf16 };

  void Pass(std::string_view bytes) {
    for (const char byte : bytes) {
      if (decided_) return;
      if (encoding_ == Encoding::Narrow) {
        Text(byte);
      } else if (!low_) {
        low_ = byte;
      } else {
        // Some tools write the stream in UTF-16: its ASCII text is all a mark holds.
        Text(byte == '\0' ? *low_ : '?');
        low_.reset();
      }
    }
  }

  // The first bytes tell the encoding; those after its byte order mark are text.
  void Begin() {
    std::string_view rest = head_;
    if (rest.starts_with("\xFF\xFE")) {
      encoding_ = Encoding::Utf16;
      rest.remove_prefix(2);
    } else {
      encoding_ = Encoding::Narrow;
      if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
    }
    Pass(rest);
    head_.clear();
  }

  void Text(char c) {
    if (c == '\n') {
      Line();
      return;
    }
    if (line_.size() < kLongestLine) {
      line_ += c;
    } else if (c != ' ' && c != '\t' && c != '\r') {
      cut_ = true;
    }
  }

  void Line() {
    // A line cut short ends in something other than what it was cut to.
    if (cut_) line_ += '?';
    const std::string_view line = Trimmed(line_);
    if (line.starts_with('[')) {
      inZoneTransfer_ = SameLetters(line, "[ZoneTransfer]");
    } else if (const auto equals = line.find('=');
               inZoneTransfer_ && equals != std::string_view::npos && SameLetters(Trimmed(line.substr(0, equals)), "ZoneId")) {
      decided_ = true;
      zone_ = Number(Trimmed(line.substr(equals + 1)));
    }
    line_.clear();
    cut_ = false;
  }

  static std::optional<int> Number(std::string_view value) {
    if (value.empty() || value.size() > 2) return std::nullopt;
    int zone = 0;
    for (char c : value) {
      if (c < '0' || c > '9') return std::nullopt;
      zone = zone * 10 + (c - '0');
    }
    return zone;
  }

  Encoding encoding_ = Encoding::Unknown;
  std::string head_;          // the first bytes, until they tell the encoding
  std::optional<char> low_;   // UTF-16: the first byte of a code unit
  std::string line_;          // the line so far, up to kLongestLine
  bool cut_ = false;          // more of it than that, not all blanks
  bool inZoneTransfer_ = false;
  bool decided_ = false;
  std::optional<int> zone_;
};
}  // namespace

std::optional<int> ZoneOf(std::string_view stream) {
  ZoneReader reader;
  reader.Read(stream);
  return reader.End();
}

bool HasDownloadMark(std::string_view path) {
  std::optional<int> zone;
  try {
    File file = OpenForReading(std::string(path) + ":Zone.Identifier");
    ZoneReader reader;
    std::array<char, 4096> buffer;
    while (!reader.Decided()) {
      const std::size_t n = ReadSome(file, buffer);
      if (n == 0) break;
      reader.Read({buffer.data(), n});
    }
    zone = reader.End();
    Close(file);
  } catch (const std::system_error&) {
    return false;
  }
  return zone == 3 || zone == 4;
}

}  // namespace veltrix::platform

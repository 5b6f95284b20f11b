/*
 * Turns the bytes of a registry export file into a Store and a Store back into such bytes.
 * ParseStore takes lines from Lines, checks the header, lets SectionPath choose the current key
 * and ReadValueLine read the values below it, and carries a hex list over several lines.
 * WriteStore goes through the keys in PathOrder and gives each value the form that DataText finds
 * to keep its bytes. The map is keyed by folded paths while Key::path keeps the spelling, so new
 * keys must come from AddKey, which sets both.
 */
#include "tests/double/reg_file.h"

#include <algorithm>
#include <vector>

#include "platform/utf16.h"

namespace veltrix::platform::regfile {

namespace {
constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr std::string_view kRoot = "HKEY_CURRENT_USER";
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::uint32_t kText = 1;
constexpr std::uint32_t kExpandText = 2;
constexpr std::uint32_t kBinary = 3;
constexpr std::uint32_t kMultiText = 7;
constexpr std::uint32_t kNumber = 4;
// Export files keep hex lines within 80 columns.
constexpr std::size_t kHexColumns = 77;

// "\" ranks below every other byte, so "A\B" sorts before "A B" although a blank is the smaller
// character. Without this a sibling could come between a key and the keys below it.
int Rank(char c) { return c == '\\' ? -1 : static_cast<unsigned char>(c); }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The size is compared first, so a text shorter than the prefix is a plain no.
bool StartsWithFolded(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && Folded(s.substr(0, prefix.size())) == Folded(prefix);
}

std::optional<unsigned> HexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return std::nullopt;
}

// One to maxDigits hex digits and nothing else.
std::optional<std::uint32_t> HexNumber(std::string_view digits, std::size_t maxDigits) {
  // Callers allow at most 8 digits, which fill the 32 bits exactly, so the shift below loses
  // nothing.
  if (digits.empty() || digits.size() > maxDigits) return std::nullopt;
  std::uint32_t n = 0;
  for (char c : digits) {
    const auto d = HexDigit(c);
    if (!d) return std::nullopt;
    n = (n << 4) | *d;
  }
  return n;
}

std::string Hex2(unsigned char byte) {
  constexpr std::string_view digits = "0123456789abcdef";
  return {digits[byte >> 4], digits[byte & 0xF]};
}

std::string HexNumberText(std::uint32_t n, bool padded) {
  std::string text;
  for (int shift = 28; shift >= 0; shift -= 4) {
    const unsigned d = (n >> shift) & 0xF;
    // Leading zeros are dropped, but never the last digit: unpadded, 0 gives "0" and 7 gives "7";
    // padded, 7 gives "00000007".
    if (!padded && text.empty() && d == 0 && shift > 0) continue;
    text += "0123456789abcdef"[d];
  }
  return text;
}

// Takes a unit as Lines::Next reports it, where 0x100 means a character past ASCII. The range
// check comes first because narrowing 0x100 to char would lose that meaning.
bool IsHexDigit(int c) { return c < 0x80 && HexDigit(static_cast<char>(c)).has_value(); }

// A "..." text, starting at s[pos], with the registry editor's escapes: \\,
// \", \n and \r; a backslash before any other character but 0 stands for
// that character. pos ends past the closing quote.
std::optional<std::string> Quoted(std::string_view s, std::size_t& pos) {
  if (pos >= s.size() || s[pos] != '"') return std::nullopt;
  std::string out;
  for (++pos; pos < s.size();) {
    // Copies everything up to the next quote or backslash in one go; with neither left, min()
    // turns npos into the end of the text, which is then an unclosed quote.
    const std::size_t plain = std::min(s.find_first_of("\"\\", pos), s.size());
    out.append(s.substr(pos, plain - pos));
    pos = plain;
    if (pos == s.size()) break;
    if (s[pos++] == '"') return out;
    // A backslash with nothing after it, or "\0", makes the whole text unreadable rather than
    // shortening it.
    if (pos >= s.size() || s[pos] == '0') return std::nullopt;
    const char escaped = s[pos++];
    out += escaped == 'n' ? '\n' : escaped == 'r' ? '\r' : escaped;
  }
  return std::nullopt;
}

// The reverse of Quoted: what this writes between quotes, Quoted reads back unchanged.
std::string Escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      if (c == '\\' || c == '"') out += '\\';
      out += c;
    }
  }
  return out;
}

// Nothing more on the line but blanks and a comment.
bool RestIsEmpty(std::string_view rest) {
  rest = TrimLeft(rest);
  return rest.empty() || rest.front() == ';';
}

enum class HexList { Invalid, Complete, Continues };

// Comma-separated bytes of one or two hex digits; a "\" at the end continues
// the list on the next line.
HexList ReadHexList(std::string_view list, std::string& data) {
  for (;;) {
    list = TrimLeft(list);
    // Also reached after a trailing comma, so "01," is a complete list of one byte.
    if (RestIsEmpty(list)) return HexList::Complete;
    // For "0a,ff,\" two bytes have been added by now and the result is Continues; ParseStore then
    // calls again with the next line and the same data.
    if (list.front() == '\\') return RestIsEmpty(list.substr(1)) ? HexList::Continues : HexList::Invalid;
    // Counting goes on to three so that "123" is refused instead of being read as "12" and a stray
    // "3".
    std::size_t digits = 0;
    while (digits < list.size() && digits < 3 && HexDigit(list[digits])) ++digits;
    if (digits == 0 || digits > 2) return HexList::Invalid;
    data += static_cast<char>(*HexNumber(list.substr(0, digits), 2));
    list = TrimLeft(list.substr(digits));
    if (!list.empty() && list.front() == ',') {
      list.remove_prefix(1);
    } else if (!RestIsEmpty(list) && list.front() != '\\') {
      return HexList::Invalid;
    }
  }
}

// One value as its first line gives it; hexForm: the data was a hex list.
struct ValueLine {
  Value value;
  bool hexForm = false;
  // Stays Complete for quoted text and dword values, which ParseStore can therefore add at once.
  HexList hex = HexList::Complete;
};

std::optional<ValueLine> ReadValueLine(std::string_view line) {
  line = TrimLeft(line);
  ValueLine read;
  // Steps over "@", which leaves the name empty for the default value; a quoted name sets pos
  // anew.
  std::size_t pos = 1;
  if (line.empty() || (line.front() != '@' && line.front() != '"')) return std::nullopt;
  if (line.front() == '"') {
    pos = 0;
    auto name = Quoted(line, pos);
    if (!name) return std::nullopt;
    read.value.name = std::move(*name);
  }
  std::string_view rest = TrimLeft(line.substr(pos));
  if (rest.empty() || rest.front() != '=') return std::nullopt;
  rest = TrimLeft(rest.substr(1));
  Value& value = read.value;
  if (!rest.empty() && rest.front() == '"') {
    pos = 0;
    const auto text = Quoted(rest, pos);
    if (!text || !RestIsEmpty(rest.substr(pos))) return std::nullopt;
    value.kind = kText;
    // The two zero bytes are the UTF-16 terminator: "A" is kept as 41 00 00 00.
    value.data = Utf16leFromUtf8(*text) + std::string(2, '\0');
    return read;
  }
  if (StartsWithFolded(rest, "dword:")) {
    rest.remove_prefix(6);
    std::size_t digits = 0;
    while (digits < rest.size() && HexDigit(rest[digits])) ++digits;
    // All the digits are counted first, so a ninth one makes the value invalid instead of being
    // cut off.
    const auto n = HexNumber(rest.substr(0, digits), 8);
    if (!n || !RestIsEmpty(rest.substr(digits))) return std::nullopt;
    value.kind = kNumber;
    // Lowest byte first: dword:00000102 is kept as 02 01 00 00.
    for (int k = 0; k < 4; ++k) value.data += static_cast<char>((*n >> (8 * k)) & 0xFF);
    return read;
  }
  if (!StartsWithFolded(rest, "hex")) return std::nullopt;
  rest.remove_prefix(3);
  value.kind = kBinary;
  if (!rest.empty() && rest.front() == '(') {
    const std::size_t close = rest.find(')');
    if (close == std::string_view::npos) return std::nullopt;
    // The kind in parentheses is itself hexadecimal: "hex(7):" is kind 7 and "hex(10):" is kind
    // 16.
    const auto kind = HexNumber(rest.substr(1, close - 1), 8);
    if (!kind) return std::nullopt;
    value.kind = *kind;
    rest.remove_prefix(close + 1);
  }
  if (rest.empty() || rest.front() != ':') return std::nullopt;
  read.hexForm = true;
  read.hex = ReadHexList(rest.substr(1), value.data);
  if (read.hex == HexList::Invalid) return std::nullopt;
  return read;
}

bool IsTextKind(std::uint32_t kind) { return kind == kText || kind == kExpandText || kind == kMultiText; }

// "[HKEY_CURRENT_USER\Path]" gives "Path", the hive's own section "": the
// text up to the line's last "]". Other hives, removals ("[-...") and
// paths with empty levels give nothing.
std::optional<std::string> SectionPath(std::string_view line) {
  line = TrimLeft(line);
  // The last "]" counts because a key's name may hold one: "[HKEY_CURRENT_USER\A]b]" gives "A]b".
  const std::size_t close = line.rfind(']');
  if (line.empty() || line.front() != '[' || close == std::string_view::npos) return std::nullopt;
  const std::string_view inner = line.substr(1, close - 1);
  if (Folded(inner) == kRoot) return std::string();
  // The length check keeps the index behind it in range and refuses a root followed by a lone "\";
  // the "\" check refuses a longer name that merely begins like the root.
  if (!StartsWithFolded(inner, kRoot) || inner.size() <= kRoot.size() + 1 || inner[kRoot.size()] != '\\') {
    return std::nullopt;
  }
  const std::string_view path = inner.substr(kRoot.size() + 1);
  if (!IsValidKeyPath(path)) return std::nullopt;
  return std::string(path);
}

// The text of a text value when the "..." form keeps its bytes exactly: one
// terminating NUL, and nothing that would break the line or not round-trip.
std::optional<std::string> TextForm(const Value& value) {
  const std::string& data = value.data;
  if (value.kind != kText || data.size() < 2 || data.size() % 2 != 0) return std::nullopt;
  if (data[data.size() - 1] != '\0' || data[data.size() - 2] != '\0') return std::nullopt;
  const std::string_view body(data.data(), data.size() - 2);
  std::string text = Utf8FromUtf16le(body);
  if (text.find_first_of(std::string_view("\0\r\n", 3)) != std::string::npos) return std::nullopt;
  // Unpaired surrogates do not survive the way to UTF-8 and back; such data is left to the hex
  // form, which keeps every byte.
  if (Utf16leFromUtf8(text) != body) return std::nullopt;
  return text;
}

// column is how much of the line the name and "=" already take, so that the first hex line breaks
// in time.
std::string DataText(const Value& value, std::size_t column) {
  if (const auto text = TextForm(value)) return '"' + Escaped(*text) + '"';
  // A number of any other length than four bytes cannot be a dword line and is written as
  // "hex(4):".
  if (value.kind == kNumber && value.data.size() == 4) {
    std::uint32_t n = 0;
    for (int k = 3; k >= 0; --k) n = (n << 8) | static_cast<unsigned char>(value.data[static_cast<std::size_t>(k)]);
    return "dword:" + HexNumberText(n, true);
  }
  std::string out = value.kind == kBinary ? "hex:" : "hex(" + HexNumberText(value.kind, false) + "):";
  column += out.size();
  for (std::size_t k = 0; k < value.data.size(); ++k) {
    // Each byte takes three columns, two digits and a comma. A following line starts at column 2
    // and holds 25 bytes, 2 + 25 * 3 = 77, before the "\". The break is made only when another
    // byte follows, so the last line never ends in "\".
    if (column + 3 > kHexColumns) {
      out += "\\";
      out += kLineEnd;
      out += "  ";
      column = 2;
    }
    out += Hex2(static_cast<unsigned char>(value.data[k]));
    if (k + 1 < value.data.size()) out += ',';
    column += 3;
  }
  return out;
}
std::string ValueLineText(const Value& value) {
  const std::string name = value.name.empty() ? "@" : '"' + Escaped(value.name) + '"';
  return name + '=' + DataText(value, name.size() + 1) + std::string(kLineEnd);
}

std::string SectionLineText(std::string_view path) {
  std::string line = "[" + std::string(kRoot);
  if (!path.empty()) line += '\\' + std::string(path);
  return line + ']' + std::string(kLineEnd);
}

}  // namespace

// Compares the folded paths that serve as map keys; it does not fold case itself.
bool PathOrder::operator()(const std::string& a, const std::string& b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return Rank(x) < Rank(y); });
}

std::string Folded(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) {
    // Only a to z change, so the length stays and the bytes of other UTF-8 characters are left
    // alone.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return folded;
}

bool IsValidKeyPath(std::string_view path) {
  if (path.empty()) return true;
  // The length 3 is given because a view made from the bare literal would end at its leading NUL
  // and search for nothing.
  if (path.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos) return false;
  return path.front() != '\\' && path.back() != '\\' && path.find("\\\\") == std::string_view::npos;
}

bool IsValidValueName(std::string_view name) {
  return name.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
}

// The pointer leads into the store: it stays good while other keys are added, but not once the
// store is replaced or destroyed.
const Key* FindKey(const Store& store, std::string_view path) {
  const auto it = store.keys.find(Folded(path));
  return it == store.keys.end() ? nullptr : &it->second;
}

// The path must satisfy IsValidKeyPath, as an empty level would become a key of its own. The
// hive's entry must exist, or at() throws.
Key& AddKey(Store& store, std::string_view path) {
  Key* key = &store.keys.at("");
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view level = path.substr(start, end - start);
    // Each pass looks up one longer prefix: "Software\App" visits "SOFTWARE", then "SOFTWARE\APP".
    auto [it, added] = store.keys.try_emplace(Folded(path.substr(0, end)));
    // The parent's spelling wins: with "Software" present, adding "SOFTWARE\App" makes
    // "Software\App".
    if (added) it->second.path = key->path.empty() ? std::string(level) : key->path + '\\' + std::string(level);
    key = &it->second;
    start = end + 1;
  }
  return *key;
}

namespace {
bool SameName(std::string_view a, std::string_view b) {
  const auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  // With both ends given, equal() also compares lengths, so a name never matches one it only
  // begins.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) { return fold(x) == fold(y); });
}
}  // namespace

// The pointer is into key.values, so adding a value to the key may invalidate it.
const Value* FindValue(const Key& key, std::string_view name) {
  const auto it = std::find_if(key.values.begin(), key.values.end(),
                               [&](const Value& value) { return SameName(value.name, name); });
  return it == key.values.end() ? nullptr : &*it;
}

void SetValue(Key& key, std::string_view name, std::uint32_t kind, std::string_view data) {
  auto found = std::find_if(key.values.begin(), key.values.end(),
                            [&](const Value& value) { return SameName(value.name, name); });
  // A new value goes to the end; an existing one keeps its place and the spelling of its name, and
  // only its kind and data change.
  if (found == key.values.end()) found = key.values.insert(found, Value{std::string(name), 0, {}});
  found->kind = kind;
  found->data = std::string(data);
}

std::string WriteStore(const Store& store) {
  std::string out(kHeader);
  out += kLineEnd;
  out += kLineEnd;
  for (const auto& [folded, key] : store.keys) {
    // The hive is always in the map, so its section is left out when it has no values. Any other
    // key is written even when empty, since its section alone records that it exists.
    if (key.path.empty() && key.values.empty()) continue;
    out += SectionLineText(key.path);
    for (const Value& value : key.values) out += ValueLineText(value);
    out += kLineEnd;
  }
  return out;
}

std::string StoreBytes(const Store& store) { return "\xFF\xFE" + Utf16leFromUtf8(WriteStore(store)); }

namespace {
// The file's lines one after another, as UTF-8. Lines end in CR LF, LF or CR,
// as the registry editor reads them; the file is UTF-16LE behind its byte
// order mark, else UTF-8 with or without one.
class Lines {
 public:
  // Keeps only a view: the bytes must outlive this object.
  explicit Lines(std::string_view bytes) : utf16_(bytes.starts_with("\xFF\xFE")), bytes_(bytes) {
    bytes_.remove_prefix(utf16_ ? 2 : bytes_.starts_with("\xEF\xBB\xBF") ? 3 : 0);
  }
  bool utf16() const { return utf16_; }
  // Half a code unit at the end: no text, nor a place to add any.
  bool whole() const { return !utf16_ || bytes_.size() % 2 == 0; }

  // The next line: false at the end. first is its first unit that is not a
  // blank (0 for none, 0x100 for one past ASCII); text is none when it does
  // not convert exactly or holds a NUL.
  bool Next(int& first, std::optional<std::string_view>& text) {
    // text may point into converted_, so a line is good only until the next call.
    if (done_) return false;
    const std::size_t unit = utf16_ ? 2 : 1;
    std::size_t end = at_;
    while (end < bytes_.size() && Unit(end) != '\r' && Unit(end) != '\n') end += unit;
    first = 0;
    for (std::size_t k = at_; k < end && first == 0; k += unit) {
      if (Unit(k) != ' ' && Unit(k) != '\t') first = Unit(k);
    }
    const std::string_view raw = bytes_.substr(at_, end - at_);
    bool exact = false;
    if (utf16_) {
      converted_ = Utf8FromUtf16le(raw);
      // Converting back shows whether anything was lost, as with an unpaired surrogate.
      exact = Utf16leFromUtf8(converted_) == raw;
    } else {
      converted_.clear();
      exact = IsWellFormedUtf8(raw);
    }
    const std::string_view line = utf16_ ? std::string_view(converted_) : raw;
    text = exact && line.find('\0') == std::string_view::npos ? std::optional(line) : std::nullopt;
    at_ = end + unit;
    // CR LF counts as one line end; otherwise each such pair would give an extra empty line.
    if (end < bytes_.size() && Unit(end) == '\r' && at_ < bytes_.size() && Unit(at_) == '\n') at_ += unit;
    // A line end at the very end of the file starts no further line.
    done_ = end >= bytes_.size() || at_ >= bytes_.size();
    return true;
  }

 private:
  int Unit(std::size_t k) const {
    const auto low = static_cast<unsigned char>(bytes_[k]);
    // In UTF-16 the high byte must be zero too: U+010A has the low byte of a line feed but ends no
    // line. Reading k + 1 needs an even length, which ParseStore checks with whole() before the
    // first Next.
    return low < 0x80 && (!utf16_ || bytes_[k + 1] == '\0') ? int{low} : 0x100;
  }

  bool utf16_;
  std::string_view bytes_;
  std::size_t at_ = 0;
  bool done_ = false;
  std::string converted_;
};
}  // namespace

std::optional<Store> ParseStore(std::string_view bytes) {
  Store store;
  if (bytes.empty()) return store;
  Lines lines(bytes);
  int first = 0;
  std::optional<std::string_view> text;
  if (!lines.whole() || !lines.Next(first, text) || !text) return std::nullopt;
  const std::string_view header = TrimRight(TrimLeft(*text));
  const bool regedit4 = header == "REGEDIT4";
  if (!regedit4 && header != kHeader) return std::nullopt;
  // Null until a section of this hive is found; values met while it is null are skipped.
  Key* key = nullptr;
  // A value whose hex list goes on: past blank and comment lines. One left
  // open before any other line, or at the end, is no value, and that line is
  // read on its own.
  std::optional<ValueLine> open;
  const auto add = [&](ValueLine& read) {
    // The system's own export writes text kinds in UTF-16LE; REGEDIT4 in the
    // ANSI code page, converted and ended with a NUL as the registry editor does.
    std::string& data = read.value.data;
    // With "hex(2):41,42" in such a file the data becomes 41 00 42 00 00 00. An empty list stays
    // empty, and one that already ends in a zero byte gets no second.
    if (read.hexForm && regedit4 && !lines.utf16() && IsTextKind(read.value.kind)) {
      if (!data.empty() && data.back() != '\0') data += '\0';
      data = Utf16leFromUtf8(data);
    }
    // A value given twice is replaced by the later line.
    SetValue(*key, read.value.name, read.value.kind, data);
  };
  while (lines.Next(first, text)) {
    if (open) {
      if (first == 0 || first == ';') continue;
      // A line that starts with a hex digit belongs to the open list even if it proves invalid;
      // then the whole value is dropped, with the bytes gathered so far.
      if (IsHexDigit(first)) {
        open->hex = text ? ReadHexList(*text, open->value.data) : HexList::Invalid;
        if (open->hex == HexList::Complete) add(*open);
        if (open->hex != HexList::Continues) open.reset();
        continue;
      }
      open.reset();
    }
    if (first == '[') {
      const auto path = text ? SectionPath(*text) : std::nullopt;
      // A section that is refused clears the key, or its values would land in the section before
      // it. A section that comes again adds to the same key.
      key = path ? &AddKey(store, *path) : nullptr;
      continue;
    }
    if (!key || (first != '"' && first != '@') || !text) continue;
    auto read = ReadValueLine(*text);
    if (!read) continue;
    if (read->hex == HexList::Continues) {
      open = std::move(read);
    } else {
      add(*read);
    }
  }
  return store;
}

}  // namespace veltrix::platform::regfile

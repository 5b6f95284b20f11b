#include "platform/posix/reg_file.h"

#include <algorithm>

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
    if (!padded && text.empty() && d == 0 && shift > 0) continue;
    text += "0123456789abcdef"[d];
  }
  return text;
}

using Encoding = Document::Encoding;

// A line of the file: its text at [begin, end), the next line at next.
struct Line {
  std::size_t begin = 0, end = 0, next = 0;
};

std::size_t UnitSize(const Document& doc) { return doc.encoding == Encoding::Utf16 ? 2 : 1; }

// The code unit at `at`; UTF-16 units past ASCII read as one non-ASCII value.
int UnitAt(const Document& doc, std::size_t at) {
  const auto low = static_cast<unsigned char>(doc.bytes[at]);
  if (doc.encoding != Encoding::Utf16) return low;
  return doc.bytes[at + 1] == '\0' && low < 0x80 ? low : 0x100;
}

// Lines end in CR LF, LF or CR, as the registry editor reads them.
Line LineAt(const Document& doc, std::size_t at) {
  const std::string& bytes = doc.bytes;
  const std::size_t unit = UnitSize(doc);
  std::size_t end = at;
  if (unit == 1) {
    end = std::min(bytes.find_first_of("\r\n", at), bytes.size());
  } else {
    while (end + 2 <= bytes.size() && UnitAt(doc, end) != '\r' && UnitAt(doc, end) != '\n') end += 2;
    if (end + 2 > bytes.size()) end = bytes.size();
  }
  if (end == bytes.size()) return {at, end, end};
  std::size_t next = end + unit;
  if (UnitAt(doc, end) == '\r' && next + unit <= bytes.size() && UnitAt(doc, next) == '\n') next += unit;
  return {at, end, next};
}

// The line's first unit that is not a blank; 0 for a blank line.
int FirstNonBlank(const Document& doc, const Line& line) {
  for (std::size_t at = line.begin; at + UnitSize(doc) <= line.end; at += UnitSize(doc)) {
    const int c = UnitAt(doc, at);
    if (c != ' ' && c != '\t') return c;
  }
  return 0;
}

// The line as UTF-8 when it converts exactly and holds no NUL.
std::optional<std::string> LineText(const Document& doc, const Line& line) {
  const std::string_view raw = std::string_view(doc.bytes).substr(line.begin, line.end - line.begin);
  std::string text;
  if (doc.encoding == Encoding::Utf16) {
    text = Utf8FromUtf16le(raw);
    if (Utf16leFromUtf8(text) != raw) return std::nullopt;
  } else {
    if (!IsWellFormedUtf8(raw)) return std::nullopt;
    text = raw;
  }
  if (text.find('\0') != std::string::npos) return std::nullopt;
  return text;
}

bool IsHexDigit(int c) { return c < 0x80 && HexDigit(static_cast<char>(c)).has_value(); }

// A "..." text, starting at s[pos], with the registry editor's escapes: \\,
// \", \n and \r; a backslash before any other character but 0 stands for
// that character. pos ends past the closing quote.
std::optional<std::string> Quoted(std::string_view s, std::size_t& pos) {
  if (pos >= s.size() || s[pos] != '"') return std::nullopt;
  std::string out;
  for (++pos; pos < s.size();) {
    const char c = s[pos++];
    if (c == '"') return out;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (pos >= s.size() || s[pos] == '0') return std::nullopt;
    const char escaped = s[pos++];
    out += escaped == 'n' ? '\n' : escaped == 'r' ? '\r' : escaped;
  }
  return std::nullopt;
}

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
    if (RestIsEmpty(list)) return HexList::Complete;
    if (list.front() == '\\') return RestIsEmpty(list.substr(1)) ? HexList::Continues : HexList::Invalid;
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
  HexList hex = HexList::Complete;
};

std::optional<ValueLine> ReadValueLine(std::string_view line) {
  line = TrimLeft(line);
  ValueLine read;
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
    value.data = Utf16leFromUtf8(*text) + std::string(2, '\0');
    return read;
  }
  if (StartsWithFolded(rest, "dword:")) {
    rest.remove_prefix(6);
    std::size_t digits = 0;
    while (digits < rest.size() && HexDigit(rest[digits])) ++digits;
    const auto n = HexNumber(rest.substr(0, digits), 8);
    if (!n || !RestIsEmpty(rest.substr(digits))) return std::nullopt;
    value.kind = kNumber;
    for (int k = 0; k < 4; ++k) value.data += static_cast<char>((*n >> (8 * k)) & 0xFF);
    return read;
  }
  if (!StartsWithFolded(rest, "hex")) return std::nullopt;
  rest.remove_prefix(3);
  value.kind = kBinary;
  if (!rest.empty() && rest.front() == '(') {
    const std::size_t close = rest.find(')');
    if (close == std::string_view::npos) return std::nullopt;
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

// The value whose first line starts at `at`, with its continuation lines
// (blank and comment lines between them pass), and where the next line
// after them starts. A list left open before any other line, or at the end
// of the file, is no value; that line is read on its own.
struct Entry {
  std::optional<Value> value;
  bool hexForm = false;
  std::size_t next = 0;
};

Entry ReadEntry(const Document& doc, std::size_t at) {
  Line line = LineAt(doc, at);
  Entry entry{std::nullopt, false, line.next};
  const int first = FirstNonBlank(doc, line);
  if (first != '"' && first != '@') return entry;
  const auto text = LineText(doc, line);
  if (!text) return entry;
  auto read = ReadValueLine(*text);
  if (!read) return entry;
  while (read->hex == HexList::Continues) {
    if (line.next >= doc.bytes.size()) return entry;
    line = LineAt(doc, line.next);
    const int c = FirstNonBlank(doc, line);
    if (c == 0 || c == ';') continue;
    if (!IsHexDigit(c)) {
      entry.next = line.begin;
      return entry;
    }
    entry.next = line.next;
    const auto more = LineText(doc, line);
    if (!more) return entry;
    read->hex = ReadHexList(*more, read->value.data);
    if (read->hex == HexList::Invalid) return entry;
  }
  entry.next = line.next;
  // The system's own export writes text kinds in UTF-16LE; REGEDIT4 in the
  // ANSI code page, converted and ended with a NUL as the registry editor does.
  if (read->hexForm && doc.regedit4 && doc.encoding != Encoding::Utf16 && IsTextKind(read->value.kind)) {
    std::string& data = read->value.data;
    if (!data.empty() && data.back() != '\0') data += '\0';
    data = Utf16leFromUtf8(data);
  }
  entry.value = std::move(read->value);
  entry.hexForm = read->hexForm;
  return entry;
}

// "[HKEY_CURRENT_USER\Path]" gives "Path", the hive's own section "": the
// text up to the line's last "]". Other hives, removals ("[-...") and
// paths with empty levels give nothing.
std::optional<std::string> SectionPath(std::string_view line) {
  line = TrimLeft(line);
  const std::size_t close = line.rfind(']');
  if (line.empty() || line.front() != '[' || close == std::string_view::npos) return std::nullopt;
  const std::string_view inner = line.substr(1, close - 1);
  if (Folded(inner) == kRoot) return std::string();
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
  if (Utf16leFromUtf8(text) != body) return std::nullopt;
  return text;
}

std::string DataText(const Value& value, std::size_t column) {
  if (const auto text = TextForm(value)) return '"' + Escaped(*text) + '"';
  if (value.kind == kNumber && value.data.size() == 4) {
    std::uint32_t n = 0;
    for (int k = 3; k >= 0; --k) n = (n << 8) | static_cast<unsigned char>(value.data[static_cast<std::size_t>(k)]);
    return "dword:" + HexNumberText(n, true);
  }
  std::string out = value.kind == kBinary ? "hex:" : "hex(" + HexNumberText(value.kind, false) + "):";
  column += out.size();
  for (std::size_t k = 0; k < value.data.size(); ++k) {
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

bool PathOrder::operator()(const std::string& a, const std::string& b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return Rank(x) < Rank(y); });
}

std::string Folded(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return folded;
}

bool IsValidKeyPath(std::string_view path) {
  if (path.empty()) return true;
  if (path.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos) return false;
  return path.front() != '\\' && path.back() != '\\' && path.find("\\\\") == std::string_view::npos;
}

bool IsValidValueName(std::string_view name) {
  return name.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
}

const Key* FindKey(const Store& store, std::string_view path) {
  const auto it = store.keys.find(Folded(path));
  return it == store.keys.end() ? nullptr : &it->second;
}

Key& AddKey(Store& store, std::string_view path) {
  Key* key = &store.keys.at("");
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view level = path.substr(start, end - start);
    auto [it, added] = store.keys.try_emplace(Folded(path.substr(0, end)));
    if (added) it->second.path = key->path.empty() ? std::string(level) : key->path + '\\' + std::string(level);
    key = &it->second;
    start = end + 1;
  }
  return *key;
}

const Value* FindValue(const Key& key, std::string_view name) {
  const std::string folded = Folded(name);
  const auto it = std::find_if(key.values.begin(), key.values.end(),
                               [&](const Value& value) { return Folded(value.name) == folded; });
  return it == key.values.end() ? nullptr : &*it;
}

void SetValue(Key& key, std::string_view name, std::uint32_t kind, std::string_view data) {
  const std::string folded = Folded(name);
  auto found = std::find_if(key.values.begin(), key.values.end(),
                            [&](const Value& value) { return Folded(value.name) == folded; });
  if (found == key.values.end()) found = key.values.insert(found, Value{std::string(name), 0, {}});
  found->kind = kind;
  found->data = std::string(data);
}

std::string WriteStore(const Store& store) {
  std::string out(kHeader);
  out += kLineEnd;
  out += kLineEnd;
  for (const auto& [folded, key] : store.keys) {
    if (key.path.empty() && key.values.empty()) continue;
    out += SectionLineText(key.path);
    for (const Value& value : key.values) out += ValueLineText(value);
    out += kLineEnd;
  }
  return out;
}

namespace {
char FoldChar(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool FoldedLess(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return Rank(FoldChar(x)) < Rank(FoldChar(y)); });
}

bool FoldedEqual(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return FoldChar(x) == FoldChar(y); });
}

// `path` itself or a key below it.
bool IsAtOrBelow(std::string_view candidate, std::string_view path) {
  if (path.empty()) return true;
  return FoldedEqual(candidate.substr(0, path.size()), path) &&
         (candidate.size() == path.size() || candidate[path.size()] == '\\');
}

using Sections = std::vector<Document::Section>;

Sections::const_iterator FirstAtOrAfter(const Document& doc, std::string_view path) {
  return std::lower_bound(doc.sections.begin(), doc.sections.end(), path,
                          [](const Document::Section& s, std::string_view p) { return FoldedLess(s.path, p); });
}

Sections::const_iterator FirstAfter(const Document& doc, std::string_view path) {
  return std::upper_bound(doc.sections.begin(), doc.sections.end(), path,
                          [](std::string_view p, const Document::Section& s) { return FoldedLess(p, s.path); });
}

// Whether the file's sections make the key: its own or one below it.
bool FileHasKey(const Document& doc, std::string_view path) {
  const auto it = FirstAtOrAfter(doc, path);
  return path.empty() || (it != doc.sections.end() && IsAtOrBelow(it->path, path));
}

// The key's spelling as the import gives it: it creates keys in file order,
// so each level is named as the first line of the file at or below it names
// it (not the first in sorted order); a level the file lacks is named as the
// first change that added it.
std::string Spelled(const Document& doc, std::string_view path) {
  std::string spelled;
  bool inFile = true;
  for (std::size_t begin = 0; begin < path.size();) {
    const std::size_t end = std::min(path.find('\\', begin), path.size());
    const std::string_view level = path.substr(0, end);
    std::string_view name = path.substr(begin, end - begin);
    const Document::Section* first = nullptr;
    for (auto it = FirstAtOrAfter(doc, level); inFile && it != doc.sections.end() && IsAtOrBelow(it->path, level);
         ++it) {
      if (!first || it->line < first->line) first = &*it;
    }
    inFile = first != nullptr;  // no section below this level, none below the next
    if (first) {
      name = std::string_view(first->path).substr(begin, end - begin);
    } else if (const auto change = std::find_if(doc.changes.begin(), doc.changes.end(),
                                                [&](const Document::Change& c) { return IsAtOrBelow(c.path, level); });
               change != doc.changes.end()) {
      name = std::string_view(change->path).substr(begin, end - begin);
    }
    if (begin != 0) spelled += '\\';
    spelled += name;
    begin = end + 1;
  }
  return spelled;
}

// Where each readable value of the key's sections starts and ends, in file order.
template <typename Visit>
void ForEachValue(const Document& doc, const Document::Section& section, Visit visit) {
  for (std::size_t at = section.body; at < section.end;) {
    Entry entry = ReadEntry(doc, at);
    if (entry.value) visit(*entry.value, at, entry.next);
    at = entry.next;
  }
}

struct Span {
  std::size_t begin = 0, end = 0;
  std::string name;
};

// The line range of the value a read finds: the last of that name.
std::optional<Span> LastValueSpan(const Document& doc, std::string_view path, std::string_view name) {
  std::optional<Span> found;
  for (auto it = FirstAtOrAfter(doc, path); it != doc.sections.end() && FoldedEqual(it->path, path); ++it) {
    ForEachValue(doc, *it, [&](const Value& value, std::size_t begin, std::size_t end) {
      if (FoldedEqual(value.name, name)) found = Span{begin, end, value.name};
    });
  }
  return found;
}

void Put(std::vector<Value>& values, const Value& value) {
  const auto it = std::find_if(values.begin(), values.end(),
                               [&](const Value& v) { return FoldedEqual(v.name, value.name); });
  if (it == values.end()) {
    values.push_back(value);
  } else {
    it->kind = value.kind;
    it->data = value.data;
  }
}

// What a write puts where: values added at the end of a section's lines, new
// sections before the first one that sorts after them, values in place of
// their old lines.
struct Plan {
  struct NewSection {
    std::string path;
    std::size_t at = 0;
    std::vector<Value> values;
  };
  std::vector<NewSection> sections;
  std::map<std::size_t, std::vector<Value>> added;  // by offset
  std::map<std::size_t, std::pair<std::size_t, Value>> replaced;  // by first offset: end, new value
};

// After the last line of the section that is not blank.
std::size_t BodyEnd(const Document& doc, const Document::Section& section) {
  std::size_t end = section.body;
  for (std::size_t at = section.body; at < section.end;) {
    const Line line = LineAt(doc, at);
    if (FirstNonBlank(doc, line) != 0) end = line.next;
    at = line.next;
  }
  return end;
}

Plan::NewSection* NewSectionFor(Plan& plan, std::string_view path) {
  for (auto& section : plan.sections) {
    if (FoldedEqual(section.path, path)) return &section;
  }
  return nullptr;
}

Plan::NewSection& AddSection(const Document& doc, Plan& plan, std::string_view path) {
  const auto next = FirstAfter(doc, path);
  plan.sections.push_back({std::string(path), next == doc.sections.end() ? doc.bytes.size() : next->line, {}});
  return plan.sections.back();
}

Plan MakePlan(const Document& doc) {
  Plan plan;
  for (const Document::Change& change : doc.changes) {
    for (std::size_t end = 0; end != std::string::npos;) {
      end = change.path.find('\\', end + 1);
      const std::string_view level = std::string_view(change.path).substr(0, end);
      if (level.empty() || FileHasKey(doc, level) || NewSectionFor(plan, level)) continue;
      AddSection(doc, plan, level);
    }
    if (!change.value) continue;
    const Value& value = *change.value;
    if (Plan::NewSection* section = NewSectionFor(plan, change.path)) {
      Put(section->values, value);
    } else if (const auto span = LastValueSpan(doc, change.path, value.name)) {
      plan.replaced[span->begin] = {span->end, Value{span->name, value.kind, value.data}};
    } else if (auto own = FirstAfter(doc, change.path); own != doc.sections.begin() &&
                                                        FoldedEqual(std::prev(own)->path, change.path)) {
      Put(plan.added[BodyEnd(doc, *std::prev(own))], value);
    } else {
      AddSection(doc, plan, change.path).values.push_back(value);
    }
  }
  // REGEDIT4's hex lists of text kinds mean other bytes under the new header.
  if (doc.regedit4) {
    for (std::size_t at = doc.firstLine; at < doc.bytes.size();) {
      const Entry entry = ReadEntry(doc, at);
      if (entry.value && entry.hexForm && IsTextKind(entry.value->kind)) {
        plan.replaced.try_emplace(at, entry.next, *entry.value);
      }
      at = entry.next;
    }
  }
  return plan;
}

struct Writer {
  const Document& doc;
  const std::function<void(std::string_view)>& write;
  bool utf16;

  // Bytes of the file as they stand, in the encoding written.
  void Kept(std::size_t begin, std::size_t end) {
    const std::string_view bytes(doc.bytes);
    if (utf16 == (doc.encoding == Encoding::Utf16)) {
      if (end > begin) write(bytes.substr(begin, end - begin));
      return;
    }
    // UTF-8 to UTF-16 in pieces that end on a character's boundary.
    constexpr std::size_t kPiece = 1 << 15;
    while (begin < end) {
      std::size_t cut = std::min(end, begin + kPiece);
      while (cut < end && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80) ++cut;
      write(Utf16leFromUtf8(bytes.substr(begin, cut - begin)));
      begin = cut;
    }
  }

  void New(std::string_view text) {
    if (utf16) {
      write(Utf16leFromUtf8(text));
    } else {
      write(text);
    }
  }
};
}  // namespace

std::optional<Document> ReadDocument(std::string bytes) {
  Document doc;
  doc.bytes = std::move(bytes);
  if (doc.bytes.empty()) return doc;
  std::size_t start = 0;
  if (doc.bytes.starts_with("\xFF\xFE")) {
    // Half a code unit at the end: no text, nor a place to add any.
    if (doc.bytes.size() % 2 != 0) return std::nullopt;
    start = 2;
  } else {
    doc.encoding = Encoding::Utf8;
    if (doc.bytes.starts_with("\xEF\xBB\xBF")) {
      doc.encoding = Encoding::Utf8WithBom;
      start = 3;
    }
    doc.carriesAsUtf16 = IsWellFormedUtf8(std::string_view(doc.bytes).substr(start));
  }
  const Line header = LineAt(doc, start);
  const auto text = LineText(doc, header);
  if (!text) return std::nullopt;
  const std::string_view name = TrimRight(TrimLeft(*text));
  if (name == "REGEDIT4") {
    doc.regedit4 = true;
  } else if (name != kHeader) {
    return std::nullopt;
  }
  doc.headerEnd = header.end;
  doc.firstLine = header.next;
  Line last = header;
  std::optional<std::size_t> open;
  for (std::size_t at = doc.firstLine; at < doc.bytes.size(); at = last.next) {
    last = LineAt(doc, at);
    if (FirstNonBlank(doc, last) != '[') continue;
    if (open) doc.sections[*open].end = at;
    open.reset();
    const auto line = LineText(doc, last);
    auto path = line ? SectionPath(*line) : std::nullopt;
    if (!path) continue;
    open = doc.sections.size();
    doc.sections.push_back({std::move(*path), at, last.next, doc.bytes.size()});
  }
  doc.endsWithLineEnd = last.end != last.next;
  doc.endsWithBlankLine = doc.endsWithLineEnd && last.begin != header.begin && FirstNonBlank(doc, last) == 0;
  std::stable_sort(doc.sections.begin(), doc.sections.end(),
                   [](const Document::Section& a, const Document::Section& b) { return FoldedLess(a.path, b.path); });
  doc.sections.shrink_to_fit();
  return doc;
}

bool HasKey(const Document& doc, std::string_view path) {
  return FileHasKey(doc, path) || std::any_of(doc.changes.begin(), doc.changes.end(), [&](const Document::Change& c) {
           return IsAtOrBelow(c.path, path);
         });
}

std::optional<Value> FindValue(const Document& doc, std::string_view path, std::string_view name) {
  for (auto it = doc.changes.rbegin(); it != doc.changes.rend(); ++it) {
    if (it->value && FoldedEqual(it->path, path) && FoldedEqual(it->value->name, name)) return it->value;
  }
  std::optional<Value> found;
  for (auto it = FirstAtOrAfter(doc, path); it != doc.sections.end() && FoldedEqual(it->path, path); ++it) {
    ForEachValue(doc, *it, [&](const Value& value, std::size_t, std::size_t) {
      if (FoldedEqual(value.name, name)) found = value;
    });
  }
  return found;
}

void AddKey(Document& doc, std::string_view path) {
  if (!HasKey(doc, path)) doc.changes.push_back({Spelled(doc, path), std::nullopt});
}

void SetValue(Document& doc, std::string_view path, std::string_view name, std::uint32_t kind,
              std::string_view data) {
  doc.changes.push_back({Spelled(doc, path), Value{std::string(name), kind, std::string(data)}});
}

void WriteDocument(const Document& doc, const std::function<void(std::string_view)>& write) {
  Writer out{doc, write, doc.encoding == Encoding::Utf16 || doc.carriesAsUtf16};
  if (out.utf16) {
    write("\xFF\xFE");
  } else if (doc.encoding == Encoding::Utf8WithBom) {
    write("\xEF\xBB\xBF");
  }
  bool endsWithLineEnd = doc.endsWithLineEnd;
  bool endsWithBlankLine = doc.endsWithBlankLine;
  if (doc.bytes.empty()) {
    out.New(std::string(kHeader) + std::string(kLineEnd));
  } else if (doc.regedit4) {
    out.New(kHeader);
    out.Kept(doc.headerEnd, doc.firstLine);
  } else {
    out.Kept(doc.encoding == Encoding::Utf16 ? 2 : doc.encoding == Encoding::Utf8WithBom ? 3 : 0, doc.firstLine);
  }

  Plan plan = MakePlan(doc);
  std::stable_sort(plan.sections.begin(), plan.sections.end(), [](const auto& a, const auto& b) {
    return a.at != b.at ? a.at < b.at : FoldedLess(a.path, b.path);
  });
  // Everything that goes in, by offset: added values before new sections.
  struct Piece {
    std::size_t at, end;
    int order;
    std::string text;
  };
  std::vector<Piece> pieces;
  for (const auto& [at, values] : plan.added) {
    std::string text;
    for (const Value& value : values) text += ValueLineText(value);
    pieces.push_back({at, at, 0, std::move(text)});
  }
  for (const auto& section : plan.sections) {
    std::string text = SectionLineText(section.path);
    for (const Value& value : section.values) text += ValueLineText(value);
    pieces.push_back({section.at, section.at, 1, text + std::string(kLineEnd)});
  }
  for (const auto& [at, replacement] : plan.replaced) {
    pieces.push_back({at, replacement.first, 2, ValueLineText(replacement.second)});
  }
  std::stable_sort(pieces.begin(), pieces.end(),
                   [](const Piece& a, const Piece& b) { return a.at != b.at ? a.at < b.at : a.order < b.order; });

  std::size_t pos = doc.firstLine;
  for (const Piece& piece : pieces) {
    const std::size_t at = std::max(pos, piece.at);
    out.Kept(pos, at);
    pos = std::max(pos, piece.end);
    if (at == doc.bytes.size()) {
      // At the end: on a line of their own, and a section after a blank line.
      if (!endsWithLineEnd) out.New(kLineEnd);
      if (piece.order == 1 && !endsWithBlankLine) out.New(kLineEnd);
      endsWithLineEnd = true;
      endsWithBlankLine = piece.order == 1;
    }
    out.New(piece.text);
  }
  out.Kept(pos, doc.bytes.size());
}

std::string DocumentBytes(const Document& doc) {
  std::string bytes;
  WriteDocument(doc, [&](std::string_view piece) { bytes += piece; });
  return bytes;
}

std::optional<Store> ParseStore(std::string_view text) {
  const auto doc = ReadDocument(std::string(text));
  if (!doc) return std::nullopt;
  Store store;
  // In file order, so that a key takes the spelling it first has there.
  std::vector<const Document::Section*> sections;
  for (const auto& section : doc->sections) sections.push_back(&section);
  std::sort(sections.begin(), sections.end(), [](const auto* a, const auto* b) { return a->line < b->line; });
  for (const auto* section : sections) {
    Key& key = AddKey(store, section->path);
    ForEachValue(*doc, *section, [&](const Value& value, std::size_t, std::size_t) {
      SetValue(key, value.name, value.kind, value.data);
    });
  }
  return store;
}

}  // namespace veltrix::platform::regfile

#include "platform/posix/reg_file.h"

#include <algorithm>

#include "platform/utf16.h"

namespace veltrix::platform::regfile {

namespace {
constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr std::string_view kRoot = "HKEY_CURRENT_USER";
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::uint32_t kText = 1;
constexpr std::uint32_t kBinary = 3;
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

// Lines end in LF; a CR may only stand right before it.
std::optional<std::vector<std::string_view>> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find('\r') != std::string_view::npos) return std::nullopt;
    lines.push_back(line);
  }
  return lines;
}

// A "..." text with \\ and \" escapes, starting at s[pos]; pos ends past it.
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
    if (pos >= s.size() || (s[pos] != '\\' && s[pos] != '"')) return std::nullopt;
    out += s[pos++];
  }
  return std::nullopt;
}

std::string Escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

std::optional<std::string> HexBytes(std::string_view list) {
  std::string data;
  list = TrimRight(list);
  if (list.empty()) return data;
  for (;;) {
    const std::size_t comma = list.find(',');
    const std::string_view token = TrimRight(TrimLeft(list.substr(0, comma)));
    const auto byte = HexNumber(token, 2);
    if (!byte || token.size() != 2) return std::nullopt;
    data += static_cast<char>(*byte);
    if (comma == std::string_view::npos) return data;
    list.remove_prefix(comma + 1);
  }
}

// The value's data after "=", pulling in continuation lines of hex lists.
std::optional<Value> ParseData(std::string_view rest, const std::vector<std::string_view>& lines,
                               std::size_t& index) {
  Value value;
  if (!rest.empty() && rest.front() == '"') {
    std::size_t pos = 0;
    const auto text = Quoted(rest, pos);
    if (!text || !TrimRight(rest.substr(pos)).empty()) return std::nullopt;
    value.kind = kText;
    value.data = Utf16leFromUtf8(*text) + std::string(2, '\0');
    return value;
  }
  if (StartsWithFolded(rest, "dword:")) {
    const auto n = HexNumber(TrimRight(rest.substr(6)), 8);
    if (!n) return std::nullopt;
    value.kind = kNumber;
    for (int k = 0; k < 4; ++k) value.data += static_cast<char>((*n >> (8 * k)) & 0xFF);
    return value;
  }
  if (!StartsWithFolded(rest, "hex")) return std::nullopt;
  rest.remove_prefix(3);
  if (!rest.empty() && rest.front() == '(') {
    const std::size_t close = rest.find(')');
    if (close == std::string_view::npos) return std::nullopt;
    const auto kind = HexNumber(rest.substr(1, close - 1), 8);
    if (!kind) return std::nullopt;
    value.kind = *kind;
    rest.remove_prefix(close + 1);
  } else {
    value.kind = kBinary;
  }
  if (rest.empty() || rest.front() != ':') return std::nullopt;
  std::string list(rest.substr(1));
  while (!TrimRight(list).empty() && TrimRight(list).back() == '\\') {
    list.resize(TrimRight(list).size() - 1);
    if (++index >= lines.size()) return std::nullopt;
    list += TrimLeft(lines[index]);
  }
  auto data = HexBytes(list);
  if (!data) return std::nullopt;
  value.data = std::move(*data);
  return value;
}

// "[HKEY_CURRENT_USER\Path]" gives "Path"; the hive's own section gives "".
std::optional<std::string> SectionPath(std::string_view line) {
  line = TrimRight(line);
  if (line.size() < 2 || line.back() != ']') return std::nullopt;
  const std::string_view inner = line.substr(1, line.size() - 2);
  if (Folded(inner) == kRoot) return std::string();
  if (!StartsWithFolded(inner, kRoot) || inner.size() <= kRoot.size() + 1 || inner[kRoot.size()] != '\\') {
    return std::nullopt;
  }
  const std::string_view path = inner.substr(kRoot.size() + 1);
  if (!IsValidKeyPath(path)) return std::nullopt;
  return std::string(path);
}

std::optional<Store> ParseUtf8(std::string_view text) {
  if (!IsWellFormedUtf8(text) || text.find('\0') != std::string_view::npos) return std::nullopt;
  const auto lines = SplitLines(text);
  if (!lines || lines->empty() || TrimRight((*lines)[0]) != kHeader) return std::nullopt;
  Store store;
  Key* current = nullptr;
  for (std::size_t i = 1; i < lines->size(); ++i) {
    const std::string_view line = TrimLeft((*lines)[i]);
    if (TrimRight(line).empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      const auto path = SectionPath(line);
      if (!path) return std::nullopt;
      current = &AddKey(store, *path);
      continue;
    }
    if (!current) return std::nullopt;
    std::size_t pos = 1;
    std::string name;
    if (line.front() != '@') {
      pos = 0;
      auto quoted = Quoted(line, pos);
      if (!quoted) return std::nullopt;
      name = std::move(*quoted);
    }
    const std::string_view afterName = TrimLeft(line.substr(pos));
    if (afterName.empty() || afterName.front() != '=') return std::nullopt;
    const auto value = ParseData(TrimLeft(afterName.substr(1)), *lines, i);
    if (!value) return std::nullopt;
    SetValue(*current, name, value->kind, value->data);
  }
  return store;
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

std::optional<Store> ParseStore(std::string_view text) {
  if (text.empty()) return Store{};
  // What the system's export tool writes: UTF-16LE behind its byte order mark.
  if (text.starts_with("\xFF\xFE")) {
    const std::string_view body = text.substr(2);
    std::string utf8 = Utf8FromUtf16le(body);
    if (body.size() % 2 != 0 || Utf16leFromUtf8(utf8) != body) return std::nullopt;
    return ParseUtf8(utf8);
  }
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return ParseUtf8(text);
}

std::string WriteStore(const Store& store) {
  std::string out(kHeader);
  out += kLineEnd;
  out += kLineEnd;
  for (const auto& [folded, key] : store.keys) {
    if (key.path.empty() && key.values.empty()) continue;
    out += '[';
    out += kRoot;
    if (!key.path.empty()) out += '\\' + key.path;
    out += ']';
    out += kLineEnd;
    for (const Value& value : key.values) {
      const std::string name = value.name.empty() ? "@" : '"' + Escaped(value.name) + '"';
      out += name + '=' + DataText(value, name.size() + 1);
      out += kLineEnd;
    }
    out += kLineEnd;
  }
  return out;
}

}  // namespace veltrix::platform::regfile

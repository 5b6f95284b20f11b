#pragma once
// The stand-in's per-user registry as a Windows registry export file. Pure
// functions over bytes, so the parser can be fuzzed on its own.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrix::platform::regfile {

struct Value {
  std::string name;  // "" is the key's default value
  std::uint32_t kind = 0;
  std::string data;  // bytes as Windows keeps them
  bool operator==(const Value&) const = default;
};

struct Key {
  std::string path;  // below HKEY_CURRENT_USER, "\" between levels; "" is the hive itself
  std::vector<Value> values;
  bool operator==(const Key&) const = default;
};

// Puts every key right before the keys below it.
struct PathOrder {
  bool operator()(const std::string& a, const std::string& b) const;
};

// Keys by their folded path. The hive itself is always there.
struct Store {
  std::map<std::string, Key, PathOrder> keys{{"", Key{}}};
  bool operator==(const Store&) const = default;
};

// Names compare as Windows compares them for ASCII letters: without case.
std::string Folded(std::string_view text);

// Every level named, and nothing a section line cannot hold.
bool IsValidKeyPath(std::string_view path);
bool IsValidValueName(std::string_view name);

const Key* FindKey(const Store& store, std::string_view path);
// The key, added with every missing key above it; a new key takes the
// spelling of the keys that already exist above it.
Key& AddKey(Store& store, std::string_view path);
const Value* FindValue(const Key& key, std::string_view name);
void SetValue(Key& key, std::string_view name, std::uint32_t kind, std::string_view data);

// Every value the file's lines give, read as the registry editor imports
// them; "not found" when it is not a registry file at all (see ReadDocument).
std::optional<Store> ParseStore(std::string_view text);
// The export text of the store in UTF-8, every key in its own section.
std::string WriteStore(const Store& store);

// The store's file as it was read, with the changes made to it since. Only
// where its sections start is kept beside the bytes: values are read from
// their lines when asked for, so that a large store costs little more than
// its size. A write keeps every line it does not change as it stands.
struct Document {
  enum class Encoding { Utf16, Utf8, Utf8WithBom };
  struct Section {
    std::string path;  // as the line spells it
    std::size_t line = 0, body = 0, end = 0;  // offsets: its line, the next one, the next section's line
  };
  struct Change {
    std::string path;
    std::optional<Value> value;  // none: the key is added
  };
  std::string bytes;
  Encoding encoding = Encoding::Utf16;
  bool regedit4 = false;      // "REGEDIT4": text kinds' hex data in the ANSI code page
  bool carriesAsUtf16 = true;  // every byte converts to UTF-16 and back exactly
  std::size_t headerEnd = 0, firstLine = 0;
  bool endsWithLineEnd = true, endsWithBlankLine = false;
  std::vector<Section> sections;  // of this hive, readable, by path, then in file order
  std::vector<Change> changes;
};

// A file with the header of a registry file ("Windows Registry Editor Version
// 5.00" or "REGEDIT4"), in UTF-16LE behind its byte order mark or in UTF-8
// with or without one; an empty file is an empty store. "Not found" for
// anything else (UTF-16 with half a code unit at its end too), which is no
// store to read or to write over. Lines the registry editor would skip are
// skipped.
std::optional<Document> ReadDocument(std::string bytes);
bool HasKey(const Document& document, std::string_view path);
std::optional<Value> FindValue(const Document& document, std::string_view path, std::string_view name);
void AddKey(Document& document, std::string_view path);
void SetValue(Document& document, std::string_view path, std::string_view name, std::uint32_t kind,
              std::string_view data);
// The file as the system's export tool writes it, UTF-16LE behind its byte
// order mark with the "Windows Registry Editor Version 5.00" header: the lines
// read keep their bytes, new ones end in CR LF. Only a file holding bytes that
// UTF-16 cannot carry stays in UTF-8, so that those bytes are kept too.
// Handed to `write` piece by piece.
void WriteDocument(const Document& document, const std::function<void(std::string_view)>& write);
std::string DocumentBytes(const Document& document);

}  // namespace veltrix::platform::regfile

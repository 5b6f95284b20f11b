#pragma once
// The double's per-user registry as a Windows registry export file, read
// whole and written whole. Pure functions over bytes, so the parser can be
// fuzzed on its own and the tests read Wine's exports with it.

#include <cstdint>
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

// Every value of this hive the file's lines give, read as the registry
// editor imports them. The file has the header of a registry file ("Windows
// Registry Editor Version 5.00" or "REGEDIT4"), in UTF-16LE behind its byte
// order mark or in UTF-8 with or without one; an empty file is an empty
// store. Nothing for anything else (UTF-16 with half a code unit at its
// end too), which is no store to read or to write over.
std::optional<Store> ParseStore(std::string_view bytes);
// The export text of the store in UTF-8, every key in its own section.
std::string WriteStore(const Store& store);
// The file as the system's export tool writes it: WriteStore in UTF-16LE
// behind its byte order mark.
std::string StoreBytes(const Store& store);

}  // namespace veltrix::platform::regfile

#pragma once
// The stand-in's per-user registry as the text of a Windows registry export
// file. Pure functions over text, so the parser can be fuzzed on its own.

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

// "Not found" when the text is not a well-formed store.
std::optional<Store> ParseStore(std::string_view text);
std::string WriteStore(const Store& store);

}  // namespace veltrix::platform::regfile

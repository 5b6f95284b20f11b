#pragma once
// Registry values made and read without the code under test: the raw
// system calls on Windows; on POSIX values are made as plain .reg text in the
// per-user store file and read through the registry boundary.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace veltrix::test {

struct RawValue {
  std::uint32_t kind = 0;
  std::string data;
  bool operator==(const RawValue&) const = default;
};

// A key of the test's own below HKEY_CURRENT_USER, removed with all it holds
// when the object goes. On POSIX the whole per-user store is a temporary one
// (XDG_CONFIG_HOME points at a temporary folder while the object lives).
class ScratchRegistry {
 public:
  ScratchRegistry();
  ~ScratchRegistry();
  ScratchRegistry(const ScratchRegistry&) = delete;
  ScratchRegistry& operator=(const ScratchRegistry&) = delete;
  // "Software\VeltrixTests\<unique>", or that with "\" + sub appended.
  std::string Key(std::string_view sub = {}) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::string key_;
};

// Creates the key when it is missing; data is stored exactly as given.
void RawSet(std::string_view keyPath, std::string_view name, std::uint32_t kind, std::string_view data);
std::optional<RawValue> RawGet(std::string_view keyPath, std::string_view name);
bool RawKeyExists(std::string_view keyPath);

}  // namespace veltrix::test

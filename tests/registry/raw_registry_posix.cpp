#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "platform/registry.h"
#include "platform/utf16.h"
#include "tests/registry/raw_registry.h"
#include "tests/support/support.h"

namespace veltrix::test {

namespace {
void Check(platform::RegStatus status, std::string_view what, std::string_view path) {
  if (status != platform::kRegSuccess) {
    throw std::runtime_error(std::string(what) + " \"" + std::string(path) + "\": " + std::to_string(status));
  }
}
}  // namespace

struct ScratchRegistry::State {
  TempFolder config;
  std::optional<std::string> previous;
};

ScratchRegistry::ScratchRegistry() : state_(std::make_unique<State>()) {
  static unsigned counter = 0;
  key_ = "Software\\VeltrixTests\\" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  // Copied before the setenv below, which may invalidate the pointer getenv gave. A variable that
  // was not set stays nullopt, so the destructor can tell it from one set to empty text.
  if (const char* previous = std::getenv("XDG_CONFIG_HOME")) state_->previous = previous;
  ::setenv("XDG_CONFIG_HOME", state_->config.path().c_str(), 1);
}

ScratchRegistry::~ScratchRegistry() {
  // This runs before state_ is destroyed, so the variable no longer names the temporary folder
  // when config goes.
  if (state_->previous) {
    ::setenv("XDG_CONFIG_HOME", state_->previous->c_str(), 1);
  } else {
    ::unsetenv("XDG_CONFIG_HOME");
  }
}

std::string ScratchRegistry::Key(std::string_view sub) const {
  return sub.empty() ? key_ : key_ + "\\" + std::string(sub);
}

// Written as plain .reg text by the test itself, so that what the reads are
// checked against does not come from the store's own writer.
void RawSet(std::string_view keyPath, std::string_view name, std::uint32_t kind, std::string_view data) {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (!config) throw std::runtime_error("no XDG_CONFIG_HOME: RawSet needs a ScratchRegistry");
  const std::filesystem::path folder = std::filesystem::path(config) / "veltrix";
  const std::filesystem::path file = folder / "HKEY_CURRENT_USER.reg";
  std::filesystem::create_directories(folder);
  // A missing file starts with the editor's header line; an existing one keeps its bytes, and the
  // new section goes after them.
  const std::string before = ReadBytes(file.string()).value_or("Windows Registry Editor Version 5.00\r\n");
  // A key may come again: its values add to those it has.
  std::string text = "\r\n[HKEY_CURRENT_USER\\" + std::string(keyPath) + "]\r\n";
  // The default value has no name and is written as a bare @, not as "".
  if (name.empty()) {
    text += "@";
  } else {
    text += '"';
    for (char c : name) {
      // A name a\b"c is written "a\\b\"c".
      if (c == '\\' || c == '"') text += '\\';
      text += c;
    }
    text += '"';
  }
  // Exactly enough for the longest kind: "=hex(ffffffff):" is 15 characters and the NUL. Kind 11
  // gives "=hex(b):".
  char number[16];
  std::snprintf(number, sizeof number, "=hex(%x):", static_cast<unsigned>(kind));
  text += number;
  for (std::size_t i = 0; i < data.size(); ++i) {
    // The two bytes of "x" in UTF-16LE give "78,00", with no comma after the last. Without the
    // cast a byte such as 0xFF could be sign-extended and print as ffffffff.
    std::snprintf(number, sizeof number, i + 1 < data.size() ? "%02x," : "%02x", static_cast<unsigned char>(data[i]));
    text += number;
  }
  text += "\r\n";
  // The store may have been written since, in the UTF-16 the registry editor writes.
  const bool utf16 = before.starts_with("\xFF\xFE");
  // Only the new text is converted, as what was read is in UTF-16 already.
  WriteBytes(file.string(), before + (utf16 ? platform::Utf16leFromUtf8(text) : text));
}

std::optional<RawValue> RawGet(std::string_view keyPath, std::string_view name) {
  const platform::RegKey key = platform::OpenRegistryKey(platform::kRegCurrentUser, keyPath, platform::KeyAccess::Read);
  if (!key) return std::nullopt;
  RawValue value;
  std::uint32_t size = 0;
  if (platform::QueryRegistryValue(key.handle(), name, value.kind, nullptr, size) != platform::kRegSuccess) {
    return std::nullopt;
  }
  value.data.assign(size, '\0');
  Check(platform::QueryRegistryValue(key.handle(), name, value.kind, value.data.data(), size), "Cannot query", name);
  value.data.resize(size);
  return value;
}

bool RawKeyExists(std::string_view keyPath) {
  return static_cast<bool>(platform::OpenRegistryKey(platform::kRegCurrentUser, keyPath, platform::KeyAccess::Read));
}

}  // namespace veltrix::test

#include "registry/registry.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "platform/registry.h"
#include "platform/utf16.h"

namespace veltrix {

namespace {
// A value rewritten between the size probe and the read is probed again, but
// not for ever: a value that keeps changing reads as it would when missing.
constexpr int kReadAttempts = 4;

static_assert(HKEY_CURRENT_USER.handle == platform::kRegCurrentUser);

constexpr std::uint32_t kText = REG_SZ.code;
constexpr std::uint32_t kNumber = REG_DWORD.code;

// A text must be a decimal number as a whole: "-5" is taken, while "", "+5", "5x" and "2147483648"
// throw.
std::int32_t AsNumber(const RegistryValue& value) {
  if (const auto* number = std::get_if<std::int32_t>(&value)) return *number;
  const auto* text = std::get_if<std::string>(&value);
  if (!text) throw std::invalid_argument("An empty registry value is not a number");
  std::int32_t number = 0;
  const char* end = text->data() + text->size();
  const auto [stop, error] = std::from_chars(text->data(), end, number);
  if (text->empty() || error != std::errc() || stop != end) {
    throw std::invalid_argument("\"" + *text + "\" is not a 32-bit number");
  }
  return number;
}

// Text up to the first NUL, so a terminating NUL goes but a last character
// stored without one stays; an odd last byte is no character and is dropped.
std::string TextOfData(std::string_view data) {
  std::size_t units = data.size() / 2;
  // Setting units to k also ends the loop. The bytes 61 00 00 00 62 00 start as three units; the
  // NUL at k = 1 leaves one, "a".
  for (std::size_t k = 0; k < units; ++k) {
    if (data[2 * k] == '\0' && data[2 * k + 1] == '\0') units = k;
  }
  return platform::Wtf8FromUtf16le(data.substr(0, 2 * units));
}

// Short data is widened with zeros, as the system leaves the rest of the number.
std::int32_t NumberOfData(std::string_view data) {
  std::uint32_t n = 0;
  // Goes from the last byte down, since the lowest is stored first: 2A 01 gives 0x012A, which is
  // 298. FF FF FF FF becomes -1 in the cast below.
  for (std::size_t k = data.size(); k-- > 0;) n = (n << 8) | static_cast<unsigned char>(data[k]);
  return static_cast<std::int32_t>(n);
}
}  // namespace

std::string ValueText(const RegistryValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  if (const auto* number = std::get_if<std::int32_t>(&value)) return std::to_string(*number);
  return {};
}

void EnsureUserKey(std::string_view keyPath, RegistryRoot root) {
  // Only the making counts: the key is closed at once.
  platform::CreateRegistryKey(root.handle, keyPath, platform::KeyAccess::Full);
}

void PutUserValue(std::string_view keyPath, std::string_view valueName, const RegistryValue& value,
                  RegistryValueKind kind) {
  const platform::RegKey key = platform::OpenRegistryKey(HKEY_CURRENT_USER.handle, keyPath, platform::KeyAccess::Write);
  if (key) StoreValue(key, valueName, kind, value);
}

std::string ReadUserValue(std::string_view keyPath, std::string_view valueName) {
  const platform::RegKey key =
      platform::OpenRegistryKey(HKEY_CURRENT_USER.handle, keyPath, platform::KeyAccess::Read);
  if (!key) return {};
  RegistryValue value;
  FetchValue(key, valueName, value);
  return ValueText(value);
}

RegistryStatus StoreValue(const platform::RegKey& key, std::string_view valueName, RegistryValueKind kind,
                          const RegistryValue& value) {
  switch (kind.code) {
    case kText:
      // The two zero bytes are one UTF-16 NUL: "ab" is stored as 61 00 62 00 00 00.
      return platform::SetRegistryValue(key.handle(), valueName, kText,
                                        platform::Utf16leFromWtf8(ValueText(value)) + std::string(2, '\0'));
    case kNumber: {
      const auto n = static_cast<std::uint32_t>(AsNumber(value));
      const char bytes[4] = {static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
                             static_cast<char>(n >> 24)};
      return platform::SetRegistryValue(key.handle(), valueName, kNumber, std::string_view(bytes, 4));
    }
  }
  return 0;
}

RegistryStatus FetchValue(const platform::RegKey& key, std::string_view valueName, RegistryValue& value) {
  RegistryStatus status = 0;
  try {
    std::uint32_t kind = 0;
    std::string data;
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
      std::uint32_t size = 0;
      status = platform::QueryRegistryValue(key.handle(), valueName, kind, nullptr, size);
      if (status != 0) return status;
      if (kind != kText && kind != kNumber) return -1;
      // A number gets four bytes whatever size was probed; only a text follows the probe.
      data.assign(kind == kText ? size : 4, '\0');
      size = static_cast<std::uint32_t>(data.size());
      status = platform::QueryRegistryValue(key.handle(), valueName, kind, data.data(), size);
      // The size reported may be less than the buffer, or more when the value has grown; min keeps
      // data from being lengthened.
      data.resize(std::min<std::size_t>(size, data.size()));
      if (status != platform::kRegMoreData) break;
    }
    // The second query sets kind again, and the value may have changed its kind since the probe,
    // so it is checked once more.
    if (kind != kText && kind != kNumber) return status == 0 ? -1 : status;
    if (status != 0) {
      // A text that could not be read leaves the value empty; a failed read of a number leaves the
      // old content.
      if (kind == kText) value = std::monostate{};
      return status;
    }
    if (kind == kText) {
      value = TextOfData(data);
    } else {
      value = NumberOfData(data);
    }
  } catch (...) {
    // Nothing raised here reaches the caller; the last status stands.
  }
  return status;
}

void SaveUserString(std::string_view keyPath, std::string_view valueName, std::string_view text) {
  EnsureUserKey(keyPath, HKEY_CURRENT_USER);
  PutUserValue(keyPath, valueName, std::string(text), REG_SZ);
}

}  // namespace veltrix

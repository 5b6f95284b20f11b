#pragma once
// The registry, one function per system call. Key paths and value names are
// the launcher's UTF-8 text; value data is bytes as Windows keeps them (text
// kinds in UTF-16LE). Statuses are Windows registry codes on every platform:
// the test double reports the code Windows would give.

#include <cstdint>
#include <string_view>
#include <utility>

#include "platform/windows_rules/error_codes.h"

namespace veltrix::platform {

using RegHandle = std::uintptr_t;
using RegStatus = std::int32_t;

// The current user's hive, usable wherever an open key is.
inline constexpr RegHandle kRegCurrentUser = 0x80000001u;

inline constexpr RegStatus kRegSuccess = 0;
inline constexpr RegStatus kRegFileNotFound = win::kFileNotFound;
inline constexpr RegStatus kRegMoreData = win::kMoreData;

// What a key is opened for; each platform asks for the rights it takes.
enum class KeyAccess {
  Read,       // its values read
  Write,      // its values set
  ReadWrite,
  Full,       // as its creator has it: values, subkeys, notifications
};

RegStatus CloseRegistryKey(RegHandle key);

// An open key, closed when it goes; it moves but is never copied. An open
// that failed gives a key that holds only the system's status.
class RegKey {
 public:
  RegKey() = default;
  // Owns `handle` when status is kRegSuccess.
  RegKey(RegStatus status, RegHandle handle) : status_(status), handle_(status == kRegSuccess ? handle : 0) {}
  RegKey(RegKey&& other) noexcept
      : status_(std::exchange(other.status_, kRegFileNotFound)), handle_(std::exchange(other.handle_, 0)) {}
  RegKey& operator=(RegKey&& other) noexcept {
    RegKey taken(std::move(other));
    std::swap(status_, taken.status_);
    std::swap(handle_, taken.handle_);
    return *this;
  }
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;
  ~RegKey() {
    if (status_ == kRegSuccess) CloseRegistryKey(handle_);
  }

  explicit operator bool() const { return status_ == kRegSuccess; }
  RegStatus status() const { return status_; }
  RegHandle handle() const { return handle_; }

 private:
  RegStatus status_ = kRegFileNotFound;
  RegHandle handle_ = 0;
};

// Opens the key below parent, creating it (kept across restarts) and every
// missing key above it.
RegKey CreateRegistryKey(RegHandle parent, std::string_view subKey, KeyAccess access);
RegKey OpenRegistryKey(RegHandle parent, std::string_view subKey, KeyAccess access);
// Gives the value's kind and its size in bytes. With data, size is the room
// there on entry and the bytes written on return; when the room is short the
// status is kRegMoreData and size the bytes needed. Without data (nullptr),
// only kind and size are given.
RegStatus QueryRegistryValue(RegHandle key, std::string_view name, std::uint32_t& kind, char* data,
                             std::uint32_t& size);
RegStatus SetRegistryValue(RegHandle key, std::string_view name, std::uint32_t kind, std::string_view data);

}  // namespace veltrix::platform

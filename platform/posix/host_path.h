#pragma once
#include <string>
#include <string_view>

namespace veltrix::platform {

// The launcher composes Windows-style paths; the host file system takes "/".
inline std::string HostPath(std::string_view path) {
  std::string host(path);
  for (char& c : host) {
    if (c == '\\') c = '/';
  }
  return host;
}

}  // namespace veltrix::platform

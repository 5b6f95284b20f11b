#pragma once
#include <cerrno>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace veltrix::platform {

// The launcher composes Windows-style paths; the host file system takes "/".
inline std::string HostPath(std::string_view path) {
  std::string host(path);
  for (char& c : host) {
    if (c == '\\') c = '/';
  }
  return host;
}

// A name the host gives, as the launcher's text, where "\" separates: a host
// name holding one would name another file, so it is refused, naming it.
inline std::string FromHostPath(std::string host) {
  if (host.find('\\') != std::string::npos) ThrowSystemError(EINVAL, "Cannot use \"\\\" in the name", host);
  return host;
}

}  // namespace veltrix::platform

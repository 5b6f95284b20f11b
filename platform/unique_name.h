#pragma once
// The names of new files made beside another: "<base>.<process id>-<n>.tmp",
// in hexadecimal. Unique among running processes by the process id; a name
// left by an earlier process of the same id is skipped by the exclusive
// create, and recognised as a leftover by the process id. Needs nothing but
// the standard library: the installer's steps take the same rule.

#include <optional>
#include <string>
#include <string_view>

namespace veltrix::platform {

std::string UniqueName(std::string_view base, unsigned long processId);

// What a search for every name UniqueName gives for `base` asks for (a
// wildcard of FindFirstFile's); a name found must still pass UniqueNameProcess.
std::string UniqueNamePattern(std::string_view base);

// The process id in `name` when it is a name that UniqueName gave for `base`.
std::optional<unsigned long> UniqueNameProcess(std::string_view name, std::string_view base);

}  // namespace veltrix::platform

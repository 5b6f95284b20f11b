#pragma once
// The mark Windows gives a file downloaded from the internet: a
// "Zone.Identifier" stream beside its data, naming the zone it came from.

#include <optional>
#include <string_view>

namespace veltrix::platform {

// The zone a Zone.Identifier stream names in its [ZoneTransfer] section
// (3 the internet, 4 untrusted sites); none when it names none.
std::optional<int> ZoneOf(std::string_view stream);

// Whether the file carries the mark of a download from the internet or an
// untrusted site. Wine keeps the stream as a file named "<file>:Zone.Identifier"
// beside it, which the same name reaches. Any failure to read it is no mark.
bool HasDownloadMark(std::string_view path);

}  // namespace veltrix::platform

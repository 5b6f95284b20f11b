#pragma once
// Whether a new file may be renamed over an old one, decided from what asking
// for the right to delete the old one answered. Plain, so that every answer is
// tested, also those Wine never gives: it renames over read-only files.

#include <cstdint>

namespace veltrix::platform {

// What opening the old file for deletion answered.
enum class DeleteAccess {
  Granted,
  Denied,   // read-only, or an access list that refuses deletion
  InUse,    // opened by another program without sharing deletion
  Missing,  // the file or its folder is not there (any more)
  Failed,   // any other failure
};

// The answer of an open for deletion that succeeded (0) or failed with this
// GetLastError() code.
DeleteAccess DeleteAccessOf(std::uint32_t error);

// Only a file that refuses deletion cannot be renamed over: it is rewritten in
// place. One in use may be free by the time of the rename, which is retried;
// one missing is simply made; any other failure shows at the rename itself,
// with its own error.
bool MayReplaceGiven(DeleteAccess answer);

}  // namespace veltrix::platform

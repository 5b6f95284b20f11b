#pragma once
// Putting a new file in the place of another in one step.

#include <optional>
#include <string_view>

#include "platform/file.h"

namespace veltrix::platform {

// A new file beside `path` (same folder), open for reading and writing and
// with what CarryIdentity needs, that no other process can take, and that a
// start ended in any way leaves behind as nothing (a delete pending from its
// creation); path() gives "<path>.<id>-<n>.tmp", for messages. Until it is
// moved it has the access list it inherits from the folder. Nothing when
// the folder does not allow new files (access denied, a read-only volume);
// any other failure throws naming the new file.
std::optional<File> CreateFileBeside(std::string_view path);
// Closes a file CreateFileBeside made that was not put in place; no name of
// it stays behind.
void DiscardFileBeside(File& file);
// Removes what CreateFileBeside made beside `path` and no process holds any
// more, never a file another start still writes.
void RemoveLeftoversBeside(std::string_view path);
// A new file in the system's temporary folder, open for reading and writing,
// that goes when it is closed, however the process ends.
File CreateScratchFile();
// Gives the open file `to` (one CreateFileBeside made) what identifies the
// open file `from` beyond its bytes, as far as this user may: its attributes
// other than read-only, its creation time, and its owner, group, access list
// and integrity label. Through the handles, never the names, so a link put
// in place of either name meanwhile changes nothing.
void CarryIdentity(File& from, File& to);
// Whether this user may delete `path`, and so put another file in its place,
// as the file's access list and its folder's say. A file that is only held
// open, also by this process's own OpenForReading, passes.
bool MayReplace(std::string_view path);
// Puts `from` (open, made by CreateFileBeside) in the place of `to` in one
// step: `to` holds either its old or its new content, never a mix, whatever
// happens on the way. `from` stays open; when the move fails it is as it was.
void MoveOver(File& from, std::string_view to);
// Whether a failure comes from another process having the file open at that
// moment, so that trying again shortly may succeed.
bool IsSharingConflict(int code);

}  // namespace veltrix::platform

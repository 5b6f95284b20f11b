#pragma once
// Small file and path operations shared by the start-up and the environment
// preparation. The file operations never fail: a step that cannot be made is
// skipped.

#include <string>
#include <string_view>

namespace veltrix {

// Resets the file's attributes to normal, then answers whether it exists with
// content. Only for files the launcher owns: the reset is a real change.
bool FileHasContent(std::string_view path);

// Answers whether a file exists with content (through a link), changing
// nothing on disk: for the user's documents. Folders and devices never count.
bool HasContentChangingNothing(std::string_view path);

// FileHasContent for a name the launcher owns in a folder that others may
// share: the attributes reset and the content asked for are the name's own,
// and a link there is never followed (it has no content).
bool NameItselfHasContent(std::string_view path);
// Whether the name is a link (any reparse point on Windows), a FIFO or a
// device: neither a regular file nor a folder.
bool IsSpecialName(std::string_view path);

// Resets the name's own attributes to normal, then removes the name itself: a
// link goes as the link, and what it points to is left as it was.
void ForceDelete(std::string_view path);

// The path with one "\" appended unless it already ends with one.
std::string WithTrailingBackslash(std::string_view path);

}  // namespace veltrix

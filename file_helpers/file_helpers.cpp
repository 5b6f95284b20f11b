/*
 * Answers yes-or-no questions about paths from platform lookups, resetting attributes first where
 * the file is the launcher's own.
 */
#include "file_helpers/file_helpers.h"

#include "platform/names.h"

namespace veltrix {

bool FileHasContent(std::string_view path) {
  platform::ResetAttributes(path);
  return HasContentChangingNothing(path);
}

bool HasContentChangingNothing(std::string_view path) {
  const auto length = platform::RegularFileLength(path);
  // No length and a length of zero both give false.
  return length && *length > 0;
}

bool NameItselfHasContent(std::string_view path) {
  platform::ResetNameAttributes(path);
  const platform::Name name = platform::LookUpName(path);
  return name.kind == platform::NameKind::File && name.length > 0;
}

bool IsSpecialName(std::string_view path) { return platform::LookUpName(path).kind == platform::NameKind::Other; }

void ForceDelete(std::string_view path) {
  // Windows refuses to delete a read-only file, so the reset comes first.
  platform::ResetNameAttributes(path);
  platform::RemoveFile(path);
}

std::string WithTrailingBackslash(std::string_view path) {
  std::string result(path);
  // An empty path becomes a lone "\".
  if (result.empty() || result.back() != '\\') result += '\\';
  return result;
}

}  // namespace veltrix

#include "file_helpers/file_helpers.h"

#include "platform/files.h"

namespace veltrix {

bool FileHasContent(std::string_view path) {
  platform::ResetAttributes(path);
  return DocumentHasContent(path);
}

bool DocumentHasContent(std::string_view path) {
  const auto length = platform::RegularFileLength(path);
  return length && *length > 0;
}

void ForceDelete(std::string_view path) {
  platform::ResetAttributes(path);
  platform::RemoveFile(path);
}

std::string WithTrailingBackslash(std::string_view path) {
  std::string result(path);
  if (result.empty() || result.back() != '\\') result += '\\';
  return result;
}

}  // namespace veltrix

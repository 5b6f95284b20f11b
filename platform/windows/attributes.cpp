/*
 * Maps Windows attribute bits to a kind of name, or to the attributes a replacement file starts
 * with.
 */
#include "platform/windows/attributes.h"

#include <windows.h>

namespace veltrix::platform {

Name NameFromAttributes(std::uint32_t attributes, std::uint64_t length) {
  if (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) return {NameKind::Other};
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return {NameKind::Folder};
  return {NameKind::File, length};
}

std::uint32_t AttributesToReplace(std::uint32_t oldAttributes) {
  // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing file would pass
  // for encrypted.
  if (oldAttributes != INVALID_FILE_ATTRIBUTES && (oldAttributes & FILE_ATTRIBUTE_ENCRYPTED)) {
    return FILE_ATTRIBUTE_ENCRYPTED;
  }
  return FILE_ATTRIBUTE_NORMAL;
}

}  // namespace veltrix::platform

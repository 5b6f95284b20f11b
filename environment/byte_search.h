#pragma once
// A search for the bytes the line scanner stops at, a machine word at a time,
// in plain C++ for every processor: the C library's memchr may go a byte at a
// time (Wine's msvcrt does), and the scanner wants three bytes at once.

#include <cstddef>
#include <string_view>

namespace veltrix {

// Where the first CR, LF or `c` at or after `from` stands in `bytes`, or npos.
// Reads only the bytes of `bytes`, each word of them from an address aligned
// for a word.
std::size_t FindLineEndOr(std::string_view bytes, std::size_t from, char c);

}  // namespace veltrix

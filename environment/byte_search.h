#pragma once
// A search for any of a few bytes that looks at a machine word at a time, in
// plain C++ for every processor: the C library's memchr may go a byte at a
// time (Wine's msvcrt does), and a line pass wants three bytes at once.

#include <cstddef>
#include <string_view>

namespace veltrix {

// Where the first byte at or after `from` that is `a`, `b` or `c` stands in
// `bytes` (name one byte twice to look for two), or npos. Reads only the bytes
// of `bytes`, each word of them from an address aligned for a word.
std::size_t FindAnyOf(std::string_view bytes, std::size_t from, char a, char b, char c);

}  // namespace veltrix

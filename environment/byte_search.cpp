#include "environment/byte_search.h"

#include <cstdint>
#include <cstring>

namespace veltrix {

namespace {
using Word = std::uintptr_t;
constexpr std::size_t kWord = sizeof(Word);
constexpr Word kOnes = ~Word{0} / 0xFF;  // 0x01 in every byte
constexpr Word kHighs = kOnes * 0x80;

Word Spread(char c) { return kOnes * static_cast<unsigned char>(c); }

// With kHighs, not zero when a byte of `w` is zero: a high bit is set only in
// a zero byte or, by the borrow, in one above it, so a word that gives one
// always holds a zero byte.
Word Zeros(Word w) { return (w - kOnes) & ~w; }
}  // namespace

std::size_t FindAnyOf(std::string_view bytes, std::size_t from, char a, char b, char c) {
  const char* const data = bytes.data();
  const std::size_t n = bytes.size();
  if (from >= n) return std::string_view::npos;
  std::size_t at = from;
  const auto any = [&](char x) { return x == a || x == b || x == c; };
  // Byte by byte up to the first address a word is aligned on, so that no
  // read of a word reaches past the bytes given.
  for (; at < n && reinterpret_cast<std::uintptr_t>(data + at) % kWord != 0; ++at) {
    if (any(data[at])) return at;
  }
  const Word wa = Spread(a), wb = Spread(b), wc = Spread(c);
  for (; n - at >= kWord; at += kWord) {
    Word w;
    std::memcpy(&w, data + at, kWord);
    if (((Zeros(w ^ wa) | Zeros(w ^ wb) | Zeros(w ^ wc)) & kHighs) != 0) break;
  }
  // The word that holds a match, or the tail shorter than a word.
  for (; at < n; ++at) {
    if (any(data[at])) return at;
  }
  return std::string_view::npos;
}

}  // namespace veltrix

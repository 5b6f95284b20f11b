#include "environment/byte_search.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace veltrix {

namespace {
using Word = std::uintptr_t;
constexpr std::size_t kWord = sizeof(Word);
// Words tested together: one branch for them all.
constexpr std::size_t kChunk = 8 * kWord;
constexpr Word kOnes = ~Word{0} / 0xFF;  // 0x01 in every byte
constexpr Word kHighs = kOnes * 0x80;
// In a word read whole, the first byte in memory is its lowest.
constexpr bool kLittle = std::endian::native == std::endian::little;

Word Load(const char* at) {
  Word w;
  std::memcpy(&w, at, kWord);
  return w;
}

// With kHighs: the high bit of every byte of `w` that is below 0x0E (CR and
// LF among them) or is the byte `wc` holds in each of its own; besides, of
// some bytes above such a byte (a borrow) and, for a byte of 0x80 or more, of
// others. Never none where there is one: a byte of the word is then worth a
// look.
Word Candidates(Word w, Word wc) {
  const Word t = w ^ wc;
  return ((w - kOnes * 0x0E) | (t - kOnes)) & ~(w & t);
}

// Where the first byte of the word at `at` that matches stands in it, of
// those `found` marks as candidates; kWord when none does.
template <typename Match>
std::size_t FirstIn(const char* at, Word found, const Match& match) {
  if constexpr (kLittle) {
    for (; found != 0; found &= found - 1) {
      const std::size_t i = static_cast<std::size_t>(std::countr_zero(found)) / 8;
      if (match(at[i])) return i;
    }
    return kWord;
  } else {
    std::size_t i = 0;
    while (i < kWord && !match(at[i])) ++i;
    return i;
  }
}
}  // namespace

std::size_t FindLineEndOr(std::string_view bytes, std::size_t from, char c) {
  const char* const data = bytes.data();
  const std::size_t n = bytes.size();
  if (from >= n) return std::string_view::npos;
  const auto match = [c](char x) { return x == '\r' || x == '\n' || x == c; };
  const Word wc = kOnes * static_cast<unsigned char>(c);
  std::size_t at = from;
  const std::size_t skew = reinterpret_cast<std::uintptr_t>(data + at) % kWord;
  if (kLittle && skew != 0 && from >= skew && n - (from - skew) >= kWord) {
    // The aligned word `from` stands in holds only bytes given: it is read
    // whole, its bytes before `from` left out.
    at = from - skew;
    const Word found = Candidates(Load(data + at), wc) & kHighs & (~Word{0} << (8 * skew));
    if (const std::size_t i = FirstIn(data + at, found, match); i < kWord) return at + i;
    at += kWord;
  }
  // Otherwise byte by byte up to the first address a word is aligned on, so
  // that every word read is one of the bytes given.
  for (; at < n && reinterpret_cast<std::uintptr_t>(data + at) % kWord != 0; ++at) {
    if (match(data[at])) return at;
  }
  // A chunk of words at a time, then the first word of it worth a look.
  while (n - at >= kChunk) {
    Word found[kChunk / kWord];
    Word any = 0;
    for (std::size_t i = 0; i < kChunk / kWord; ++i) any |= found[i] = Candidates(Load(data + at + i * kWord), wc);
    if ((any & kHighs) == 0) {
      at += kChunk;
      continue;
    }
    std::size_t word = 0;
    while ((found[word] & kHighs) == 0) ++word;
    at += word * kWord;
    if (const std::size_t i = FirstIn(data + at, found[word] & kHighs, match); i < kWord) return at + i;
    at += kWord;
  }
  for (; n - at >= kWord; at += kWord) {
    const Word found = Candidates(Load(data + at), wc) & kHighs;
    if (found == 0) continue;
    if (const std::size_t i = FirstIn(data + at, found, match); i < kWord) return at + i;
  }
  // Fewer bytes than a word.
  for (; at < n; ++at) {
    if (match(data[at])) return at;
  }
  return std::string_view::npos;
}

}  // namespace veltrix

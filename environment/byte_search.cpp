#include "environment/byte_search.h"

#include <algorithm>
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
}  // namespace

std::size_t FindLineEndOr(std::string_view bytes, std::size_t from, char c) {
  const char* const data = bytes.data();
  const std::size_t n = bytes.size();
  if (from >= n) return std::string_view::npos;
  const auto match = [c](char x) { return x == '\r' || x == '\n' || x == c; };
  std::size_t at = from;
  // Byte by byte up to the first address a word is aligned on, so that every
  // word read is one of the bytes given.
  for (; at < n && reinterpret_cast<std::uintptr_t>(data + at) % kWord != 0; ++at) {
    if (match(data[at])) return at;
  }
  const Word wc = kOnes * static_cast<unsigned char>(c);
  while (n - at >= kWord) {
    const std::size_t words = std::min(n - at, kChunk) / kWord * kWord;
    if (words == kChunk) {
      Word any = 0;
      for (std::size_t i = 0; i < kChunk; i += kWord) any |= Candidates(Load(data + at + i), wc);
      if ((any & kHighs) == 0) {
        at += kChunk;
        continue;
      }
    }
    // The first word worth a look, then its bytes.
    const std::size_t stop = at + words;
    while (at < stop && (Candidates(Load(data + at), wc) & kHighs) == 0) at += kWord;
    if (at == stop) break;
    for (const std::size_t end = at + kWord; at < end; ++at) {
      if (match(data[at])) return at;
    }
  }
  // Fewer bytes than a word.
  for (; at < n; ++at) {
    if (match(data[at])) return at;
  }
  return std::string_view::npos;
}

}  // namespace veltrix

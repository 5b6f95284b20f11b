#include "platform/search.h"

#include <emmintrin.h>

#include <cstring>

namespace veltrix::platform {

namespace {
// msvcrt's memchr, and Wine's, look at one byte at a time. Sixteen at a time
// where the processor has SSE2, which is asked at run time: the program runs
// on every processor its Windows runs on, and Vista's need not have SSE2.
__attribute__((target("sse2"))) const char* FindSse2(const char* p, const char* end, char c) {
  const __m128i wanted = _mm_set1_epi8(c);
  for (; end - p >= 16; p += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int hits = _mm_movemask_epi8(_mm_cmpeq_epi8(block, wanted));
    if (hits != 0) return p + __builtin_ctz(static_cast<unsigned>(hits));
  }
  for (; p < end; ++p) {
    if (*p == c) return p;
  }
  return nullptr;
}

bool HasSse2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("sse2");
}
}  // namespace

std::size_t FindByte(std::string_view bytes, char c, std::size_t from) {
  if (from >= bytes.size()) return std::string_view::npos;
  static const bool sse2 = HasSse2();
  const char* begin = bytes.data() + from;
  const char* end = bytes.data() + bytes.size();
  const void* hit = sse2 ? FindSse2(begin, end, c) : std::memchr(begin, c, bytes.size() - from);
  return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - bytes.data()) : std::string_view::npos;
}

}  // namespace veltrix::platform

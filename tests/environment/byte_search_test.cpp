#include "environment/byte_search.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace veltrix {
namespace {

constexpr std::size_t kWord = sizeof(std::uintptr_t);
constexpr std::size_t kNone = std::string_view::npos;

std::size_t ByteByByte(std::string_view bytes, std::size_t from, char a, char b, char c) {
  for (std::size_t at = from; at < bytes.size(); ++at) {
    if (bytes[at] == a || bytes[at] == b || bytes[at] == c) return at;
  }
  return kNone;
}

// `text` in a block of its own size, `shift` bytes past an address aligned
// for a word, so that the sanitizers see a read past its end.
class Placed {
 public:
  Placed(std::string_view text, std::size_t shift) : block_(shift + text.size()), shift_(shift) {
    text.copy(block_.data() + shift, text.size());
  }
  std::string_view view() const { return {block_.data() + shift_, block_.size() - shift_}; }

 private:
  std::vector<char> block_;
  std::size_t shift_;
};

struct Targets {
  char a, b, c;
};
// The line scanner's two searches.
constexpr Targets kLineEndsAndName{'\r', '\n', 'p'};
constexpr Targets kLineEnds{'\r', '\n', '\n'};

// Every place of one match, or none, in texts of up to four words at every
// alignment (those shorter than a word among them), searched from every
// offset, among bytes that differ from a target in one bit (the high one
// among them) or by one.
TEST(FindAnyOf, EveryPlaceOfAMatchAtEveryAlignment) {
  const std::string fillers = "x\x8D\x8A\xF0\x0C\x0B\x6F\x71"
                              "\xFF"
                              "\x00"
                              "\x80"
                              "\x01";
  for (const Targets t : {kLineEndsAndName, kLineEnds}) {
    for (const char target : {t.a, t.b, t.c}) {
      for (const char filler : std::string_view(fillers.data(), fillers.size())) {
        for (std::size_t shift = 0; shift < kWord; ++shift) {
          for (std::size_t size = 0; size <= 4 * kWord; ++size) {
            for (std::size_t match = 0; match <= size; ++match) {  // at `size`: no match
              std::string text(size, filler);
              if (match < size) text[match] = target;
              const Placed placed(text, shift);
              for (std::size_t from = 0; from <= size + 1; ++from) {
                const std::size_t got = FindAnyOf(placed.view(), from, t.a, t.b, t.c);
                const std::size_t want = ByteByByte(text, from, t.a, t.b, t.c);
                if (got != want) {
                  FAIL() << "target " << int(target) << " among " << int(filler) << ", shift " << shift << ", size "
                         << size << ", match at " << match << ", from " << from << ": " << got << " for " << want;
                }
              }
            }
          }
        }
      }
    }
  }
}

TEST(FindAnyOf, EdgesOfTheBuffer) {
  struct Case {
    const char* name;
    std::string_view text;
    std::size_t shift, from, at;
  };
  const Case cases[] = {
      {"EmptyBuffer", "", 0, 0, kNone},
      {"FromPastTheEnd", "p", 1, 2, kNone},
      {"OneByteBuffer", "\n", 1, 0, 0},
      {"ShorterThanAWordMatchAtItsLastByte", "xx\r", 3, 0, 2},
      {"MatchInTheUnalignedHead", "x\rxxxxxxxxxxxxxxxxxxxxx", 1, 0, 1},
      {"MatchInTheUnalignedTail", "xxxxxxxxxxxxxxxxxxxxxxx\n", 3, 0, 23},
      {"TheFirstOfTwoInOneWord", "xxxxxxxxxp\rxxxxx", 0, 0, 9},
      {"FromPastAMatchInTheSameWord", "xxxxxxxxxp\rxxxxx", 0, 10, 10},
      {"HighBytesBesideTargets", "\x8D\x8A\xF0\xFF\x80\x8D\x8A\xF0\x0Dp\x8A\xF0\xFF\x80\x8D\x8A", 0, 0, 8},
      {"OnlyHighBytes", "\x8D\x8A\xF0\xFF\x80\x8D\x8A\xF0\x8D\x8A\xF0\xFF\x80\x8D\x8A\xF0\x8D", 5, 0, kNone},
      {"NulBytesBeforeATarget", std::string_view("\0\0\0\0\0\0\0\0\0\0\0p", 12), 0, 0, 11},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindAnyOf(Placed(c.text, c.shift).view(), c.from, '\r', '\n', 'p'), c.at) << c.name;
  }
}

}  // namespace
}  // namespace veltrix

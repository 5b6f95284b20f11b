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

std::size_t ByteByByte(std::string_view bytes, std::size_t from, char c) {
  for (std::size_t at = from; at < bytes.size(); ++at) {
    if (bytes[at] == '\r' || bytes[at] == '\n' || bytes[at] == c) return at;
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

// Every place of one match, or none, at every alignment, in texts shorter
// than a word, of a few words, and about the size of the words the search
// tests together, searched from the start, the match and its neighbours,
// among bytes that differ from a target in one bit or by one, or that the
// search must look at twice (below 0x0E, 0x80 and more). The scanner's two
// searches ('p' and CR alone), and two that stand for the rest.
TEST(FindLineEndOr, EveryPlaceOfAMatchAtEveryAlignment) {
  const std::string fillers("x\x8D\x8A\xF0\x0C\x0B\x0E\t\x6F\x71\xFF\0\x80\x01", 14);
  std::vector<std::size_t> sizes;
  for (std::size_t size = 0; size <= 3 * kWord + 1; ++size) sizes.push_back(size);
  for (const std::size_t words : {8, 9, 16, 17}) sizes.push_back(words * kWord + 3);
  for (const char c : {'p', '\r', '\xF0', '\t'}) {
    for (const char target : {'\r', '\n', c}) {
      for (const char filler : fillers) {
        for (std::size_t shift = 0; shift < kWord; ++shift) {
          for (const std::size_t size : sizes) {
            for (std::size_t match = 0; match <= size; ++match) {  // at `size`: no match
              std::string text(size, filler);
              if (match < size) text[match] = target;
              const Placed placed(text, shift);
              for (const std::size_t from : {std::size_t{0}, std::size_t{1}, match - 1, match, match + 1, size}) {
                if (from > size) continue;
                const std::size_t got = FindLineEndOr(placed.view(), from, c);
                if (got != ByteByByte(text, from, c)) {
                  FAIL() << "c " << int(c) << ", target " << int(target) << " among " << int(filler) << ", shift "
                         << shift << ", size " << size << ", match at " << match << ", from " << from << ": " << got;
                }
              }
            }
          }
        }
      }
    }
  }
}

TEST(FindLineEndOr, EdgesOfTheBuffer) {
  struct Case {
    const char* name;
    std::string_view text;
    std::size_t shift, from, at;
  };
  const std::string tabs = std::string(40 * kWord, '\t') + "\n";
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
      {"TabsInEveryWordBeforeATarget", tabs, 1, 0, tabs.size() - 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindLineEndOr(Placed(c.text, c.shift).view(), c.from, 'p'), c.at) << c.name;
  }
}

}  // namespace
}  // namespace veltrix

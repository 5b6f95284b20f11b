/*
 * Converts text between UTF-8 or WTF-8 and UTF-16, as code units or little-endian bytes. Reading
 * the 8-bit forms goes through NextCodePoint, whose flag alone decides whether surrogates pass;
 * writing them goes through PutUtf8, which encodes what it is given. The strict functions
 * therefore replace lone surrogates before writing, while the WTF-8 ones let them through. Nothing
 * here throws on ill-formed input or keeps state between calls.
 */
#include "platform/utf16.h"

#include <cstdint>

namespace veltrix::platform {

namespace {
constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at text[i], advancing i; ill-formed input gives
// U+FFFD and consumes one byte, so decoding always makes progress. With
// `surrogates`, the three-byte form of a surrogate is its value (WTF-8).
char32_t NextCodePoint(std::string_view text, std::size_t& i, bool surrogates = false) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  int extra = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, cp = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, cp = lead & 0x07, min = 0x10000;
  } else {
    ++i;
    return kReplacement;
  }
  // The last byte needed, at i + extra, must exist. For a sequence cut off by the end only the
  // lead is consumed; each continuation byte left then gives its own U+FFFD.
  if (i + static_cast<std::size_t>(extra) >= text.size()) {
    ++i;
    return kReplacement;
  }
  for (int k = 1; k <= extra; ++k) {
    const unsigned char next = byte(i + static_cast<std::size_t>(k));
    // Only the lead is dropped, so the byte that broke the sequence is decoded afresh: E2 41 42
    // gives U+FFFD, "A", "B".
    if ((next & 0xC0) != 0x80) {
      ++i;
      return kReplacement;
    }
    cp = (cp << 6) | (next & 0x3F);
  }
  // Below min is an overlong form: C0 80 decodes to 0, under 0x80. ED A0 80 decodes to 0xD800 and
  // passes only with surrogates set.
  if (cp < min || cp > 0x10FFFF || (!surrogates && cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return kReplacement;
  }
  i += static_cast<std::size_t>(extra) + 1;
  return cp;
}

// Low byte first by arithmetic, so the result does not depend on the machine's byte order.
void PutUnit(std::string& out, std::uint16_t unit) {
  out += static_cast<char>(unit & 0xFF);
  out += static_cast<char>(unit >> 8);
}

bool IsHigh(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLow(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Does not check for surrogates: 0xD800 comes out as ED A0 80, which Wtf8FromUtf16 relies on.
void PutUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}
}  // namespace

std::string Utf16leFromUtf8(std::string_view utf8) {
  std::string out;
  // Always enough: no input byte yields more than one unit, and four bytes yield two.
  out.reserve(utf8.size() * 2);
  for (std::size_t i = 0; i < utf8.size();) {
    const char32_t cp = NextCodePoint(utf8, i);
    if (cp < 0x10000) {
      PutUnit(out, static_cast<std::uint16_t>(cp));
    } else {
      // U+1F600 less 0x10000 is 0xF600: the upper ten bits, 0x3D, give D83D and the lower ten,
      // 0x200, give DE00.
      PutUnit(out, static_cast<std::uint16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      PutUnit(out, static_cast<std::uint16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    }
  }
  return out;
}

std::string Utf8FromUtf16le(std::string_view bytes) {
  const std::size_t units = bytes.size() / 2;
  const auto unit = [&](std::size_t k) {
    return static_cast<char32_t>(static_cast<unsigned char>(bytes[2 * k]) |
                                 (static_cast<unsigned char>(bytes[2 * k + 1]) << 8));
  };
  std::string out;
  out.reserve(units);
  for (std::size_t k = 0; k < units; ++k) {
    const char32_t u = unit(k);
    // The bound is tested before unit(k + 1) is read, so a high surrogate at the very end counts
    // as unpaired.
    if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units && unit(k + 1) >= 0xDC00 && unit(k + 1) <= 0xDFFF) {
      PutUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (unit(k + 1) - 0xDC00));
      ++k;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      PutUtf8(out, kReplacement);
    } else {
      PutUtf8(out, u);
    }
  }
  return out;
}

std::u16string Utf16FromWtf8(std::string_view wtf8) {
  std::u16string out;
  out.reserve(wtf8.size());
  for (std::size_t i = 0; i < wtf8.size();) {
    // Surrogates spelled singly become plain units, so ED A0 BD ED B8 80 gives the pair D83D DE00,
    // which Wtf8FromUtf16 writes back as one four-byte form.
    const char32_t cp = NextCodePoint(wtf8, i, true);
    if (cp < 0x10000) {
      out += static_cast<char16_t>(cp);
    } else {
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
  }
  return out;
}

std::string Wtf8FromUtf16(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t k = 0; k < units.size(); ++k) {
    const char32_t u = units[k];
    if (IsHigh(u) && k + 1 < units.size() && IsLow(units[k + 1])) {
      PutUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[k + 1] - 0xDC00));
      ++k;
    } else {
      PutUtf8(out, u);  // a lone surrogate too, as its own value
    }
  }
  return out;
}

std::string Utf16leFromWtf8(std::string_view wtf8) {
  const std::u16string units = Utf16FromWtf8(wtf8);
  std::string out;
  out.reserve(units.size() * 2);
  for (const char16_t unit : units) PutUnit(out, unit);
  return out;
}

std::string Wtf8FromUtf16le(std::string_view bytes) {
  std::u16string units(bytes.size() / 2, u'\0');
  for (std::size_t k = 0; k < units.size(); ++k) {
    // Built byte by byte, so the input needs no alignment; the casts keep bytes from 0x80 up from
    // extending their sign.
    units[k] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * k]) |
                                     (static_cast<unsigned char>(bytes[2 * k + 1]) << 8));
  }
  return Wtf8FromUtf16(units);
}

bool IsWellFormedUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    // A decoding failure advances i by one byte, a spelled-out U+FFFD by three, which tells them
    // apart. Surrogates fail too, as the flag stays off.
    if (NextCodePoint(text, i) == kReplacement) {
      // U+FFFD itself is fine when it was spelled out in full.
      if (i - start != 3 || text.substr(start, 3) != "\xEF\xBF\xBD") return false;
    }
  }
  return true;
}

}  // namespace veltrix::platform

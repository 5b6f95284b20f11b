/*
 * Builds the text that failed checks print, so that two strings which look alike can be told
 * apart. SameText compares two optional texts and, when they differ, finds the first differing
 * byte and passes both through Visible, which adds quotes around what Escaped returns. Escaped
 * walks the bytes once and asks Utf8Length whether a high byte begins a sequence it can copy
 * unchanged. PrintTo does the same service for ErrorKind values.
 */
#include "tests/support/text.h"

#include <algorithm>
#include <cstdio>

namespace veltrix::test {

namespace {
// A whole UTF-8 sequence starting at `at`, or 0.
std::size_t Utf8Length(std::string_view bytes, std::size_t at) {
  const auto c = static_cast<unsigned char>(bytes[at]);
  // 0xC3 gives 2 and 0xE2 gives 3; continuation bytes (0x80 to 0xBF) and 0xC0 or 0xC1 give 0, so
  // the caller writes them as hex.
  const std::size_t length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
  // A sequence cut off by the end of the text counts as none, which also keeps the loop below
  // inside `bytes`.
  if (length == 0 || at + length > bytes.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(bytes[at + i]) & 0xC0) != 0x80) return 0;
  }
  return length;
}

std::string Escaped(std::string_view bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    // `continue` here moves the outer loop to the next byte; only the default case reaches the
    // code below.
    switch (c) {
      case '\r': text += "\\r"; continue;
      case '\n': text += "\\n"; continue;
      case '\t': text += "\\t"; continue;
      case '\0': text += "\\0"; continue;
      case '"': text += "\\\""; continue;
      case '\\': text += "\\\\"; continue;
      default: break;
    }
    if (c >= 0x20 && c < 0x7F) {
      text += static_cast<char>(c);
    } else if (const std::size_t length = c >= 0x80 ? Utf8Length(bytes, i) : 0) {
      text.append(bytes.substr(i, length));
      // The loop's own ++i steps over the remaining byte of the sequence.
      i += length - 1;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      text += hex;
    }
  }
  return text;
}
}  // namespace

std::string Visible(std::string_view bytes) {
  std::string text(1, '"');
  text += Escaped(bytes);
  text += '"';
  return text;
}

// Without quotes, so an absent text differs from one that reads "(none)".
std::string Visible(const std::optional<std::string>& text) { return text ? Visible(*text) : "(none)"; }

::testing::AssertionResult SameText(const char* expectedExpression, const char* actualExpression,
                                    const std::optional<std::string>& expected,
                                    const std::optional<std::string>& actual) {
  // Two absent texts are equal as well.
  if (expected == actual) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure();
  failure << actualExpression << " differs from " << expectedExpression;
  if (!expected || !actual) {
    return failure << "\n  expected: " << Visible(expected) << "\n    actual: " << Visible(actual);
  }
  // When one text is the start of the other, this is the shorter length: "abc" against "abcd"
  // gives 3.
  const std::size_t first = static_cast<std::size_t>(
      std::mismatch(expected->begin(), expected->end(), actual->begin(), actual->end()).first - expected->begin());
  // Texts of a few lines whole; longer ones around the first difference.
  constexpr std::size_t kWhole = 400, kAround = 60;
  const auto shown = [&](const std::string& text) {
    if (text.size() <= kWhole) return Visible(text);
    // With a difference at byte 500 of 1000, bytes 440 to 559 are shown, with dots on both sides.
    // `first` is at most the size of either text, so substr cannot throw.
    const std::size_t from = first > kAround ? first - kAround : 0;
    return std::string(from ? "..." : "") + Visible(std::string_view(text).substr(from, 2 * kAround)) +
           (from + 2 * kAround < text.size() ? "..." : "");
  };
  return failure << " at byte " << first << " (lengths " << expected->size() << " and " << actual->size() << ")"
                 << "\n  expected: " << shown(*expected) << "\n    actual: " << shown(*actual);
}

}  // namespace veltrix::test

namespace veltrix::platform {

// It has to stay in the namespace of ErrorKind, where GoogleTest finds it by argument-dependent
// lookup.
void PrintTo(ErrorKind kind, std::ostream* out) {
  switch (kind) {
    case ErrorKind::NotFound: *out << "NotFound"; return;
    case ErrorKind::NotAProgram: *out << "NotAProgram"; return;
    case ErrorKind::AccessDenied: *out << "AccessDenied"; return;
    case ErrorKind::DiskFull: *out << "DiskFull"; return;
    case ErrorKind::Antivirus: *out << "Antivirus"; return;
    case ErrorKind::Policy: *out << "Policy"; return;
    case ErrorKind::PathTooLong: *out << "PathTooLong"; return;
    case ErrorKind::InUse: *out << "InUse"; return;
    case ErrorKind::Other: *out << "Other"; return;
  }
  *out << "ErrorKind " << static_cast<int>(kind);
}

}  // namespace veltrix::platform

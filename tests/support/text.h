#pragma once
// Texts in failure messages: what the eye cannot see is made visible, so
// that a CR LF that became LF, or a NUL at the end, shows where it is.

#include <gtest/gtest.h>

#include "platform/error.h"

#include <optional>
#include <string>
#include <string_view>

namespace veltrix::test {

// The bytes in quotes, with \r, \n, \t, \0, \" and \\ written so and every
// other byte outside printable ASCII as \xNN; UTF-8 stays as it is.
std::string Visible(std::string_view bytes);
inline std::string Visible(const std::string& bytes) { return Visible(std::string_view(bytes)); }
inline std::string Visible(const char* bytes) { return Visible(std::string_view(bytes)); }
// The same, or (none).
std::string Visible(const std::optional<std::string>& text);

// For EXPECT_PRED_FORMAT2: equal texts, or both as Visible shows them, with
// the offset of the first difference (long texts shortened around it).
::testing::AssertionResult SameText(const char* expectedExpression, const char* actualExpression,
                                    const std::optional<std::string>& expected,
                                    const std::optional<std::string>& actual);

}  // namespace veltrix::test

namespace veltrix::platform {
// By its name, not as the bytes of an enum.
void PrintTo(ErrorKind kind, std::ostream* out);
}  // namespace veltrix::platform

// Which Windows codes a replace that may succeed shortly comes back as: a
// code left out has a save of another program end a start's rewrite early,
// one let in has a start wait out its budget on a failure that stays.

#include <gtest/gtest.h>

#include "platform/windows_rules/error_codes.h"

namespace veltrix {
namespace {

TEST(IsWindowsSharingConflict, OnlyAFileHeldElsewhere) {
  const struct {
    int code;
    bool conflict;
  } rows[] = {
      {32, true},  {33, true},   {5, true},     {1224, true},  // sharing, lock, pending delete, mapped section
      {0, false},  {2, false},   {3, false},    {80, false},   {112, false},
      {19, false}, {206, false}, {1260, false}, {87, false},
  };
  for (const auto& row : rows) EXPECT_EQ(platform::IsWindowsSharingConflict(row.code), row.conflict) << row.code;
}

}  // namespace
}  // namespace veltrix

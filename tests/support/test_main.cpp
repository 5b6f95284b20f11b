// The main of every test program: a run in which no case ran fails, so a
// target list or a filter that leaves nothing is never reported as passed.

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  if (::testing::UnitTest::GetInstance()->test_to_run_count() == 0) {
    std::fprintf(stderr, "No test case ran: nothing here is tested on this target or under this filter.\n");
    return 1;
  }
  return result;
}

#pragma once
// What the recorded build's tests share: a clean record per case, in a
// temporary folder of its own.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <system_error>
#include <vector>

#include "platform/windows/text.h"
#include "tests/platform/windows/recorder.h"
#include "tests/support/support.h"

namespace veltrix::test {

class Recorded : public ::testing::Test {
 protected:
  // Every call of `function` since the case began (or the last Forget()).
  static std::vector<recorder::Call> Of(const std::string& function) { return recorder::CallsOf(function); }
  static void Forget() { recorder::Calls().clear(); }
  static void Fail(const std::string& function, DWORD code, int skip = 0, int times = 1) {
    recorder::Scripted().failures.push_back({function, code, L"", skip, times});
  }
  static recorder::Script& Script() { return recorder::Scripted(); }
  std::string File(const std::string& name, const std::string& bytes = "text") {
    const std::string path = folder / name;
    WriteBytes(path, bytes);
    return path;
  }

  recorder::Scope scope;
  TempFolder folder;
};

// The system's code of a failure the layer threw; 0 when it threw none.
template <typename Action>
int CodeOf(Action action) {
  try {
    action();
  } catch (const std::system_error& failure) {
    return failure.code().value();
  }
  return 0;
}

}  // namespace veltrix::test

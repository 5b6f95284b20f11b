#pragma once
// Links and a FIFO in a folder of the launcher's, beside a read-only file, a
// folder and a missing name outside it that must stay as they were.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/support.h"

namespace veltrix::test {

class Links : public ::testing::Test {
 protected:
  Links() {
    WriteBytes(target, "not the launcher's");
    SetReadOnly(target, true);
    std::filesystem::create_directory(folder);
  }
  // What must stay as it was outside, whatever is done to the names.
  void ExpectOutsideUntouched() {
    EXPECT_EQ(ReadBytes(target), "not the launcher's");
    EXPECT_TRUE(IsReadOnly(target));
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(nowhere)));
  }
  // A link to a read-only file, one that points nowhere, one to a folder, a FIFO.
  std::vector<std::string> Names() {
    const std::string names[] = {install / "file", install / "dangling", install / "folder", install / "fifo"};
    std::filesystem::create_symlink(target, names[0]);
    std::filesystem::create_symlink(nowhere, names[1]);
    std::filesystem::create_directory_symlink(folder, names[2]);
    EXPECT_EQ(::mkfifo(names[3].c_str(), 0600), 0);
    return {std::begin(names), std::end(names)};
  }
  TempFolder install;
  TempFolder outside;
  const std::string target = outside / "target.dat";
  const std::string folder = outside / "folder";
  const std::string nowhere = outside / "nowhere.dat";
};

}  // namespace veltrix::test

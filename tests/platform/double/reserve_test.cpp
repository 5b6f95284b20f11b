// Reserving room before an in-place rewrite, on a real ext4 volume that is
// full: ext4 grows the file before it finds no room, which must not stay.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/file.h"
#include "tests/support/support.h"

namespace veltrix {
namespace {

namespace fs = std::filesystem;

void Shell(const std::string& command) {
  ASSERT_EQ(std::system(command.c_str()), 0) << "failed: " << command;
}

TEST(ReserveLength, AFullVolumeLeavesTheOldTextAsItWas) {
  test::TempFolder folder;
  const std::string image = folder / "volume.img";
  const std::string mount = folder / "volume";
  fs::create_directories(mount);
  Shell("truncate -s 8M '" + image + "' && mkfs.ext4 -q -F '" + image + "' && mount -o loop '" + image + "' '" +
        mount + "'");
  struct Unmount {
    std::string where;
    ~Unmount() { [[maybe_unused]] const int rc = std::system(("umount -l '" + where + "'").c_str()); }
  } unmount{mount};
  const std::string config = mount + "/veltrix.cfg";
  test::WriteBytes(config, "old text\r\n");
  // What room is left goes to another file.
  Shell("dd if=/dev/zero of='" + mount + "/filler' bs=64k 2>/dev/null; true");

  platform::File file = platform::OpenForUpdate(config);
  try {
    platform::ReserveLength(file, 64u << 20);
    ADD_FAILURE() << "a full volume gave room";
  } catch (const std::system_error& failure) {
    EXPECT_NE(std::string(failure.what()).find(config), std::string::npos) << failure.what();
  }
  platform::Close(file);
  EXPECT_EQ(test::ReadBytes(config), std::optional<std::string>("old text\r\n"));
}

TEST(ReserveLength, RoomIsReservedBeyondTheOldTextWithoutTouchingIt) {
  test::TempFolder folder;
  const std::string config = folder / "veltrix.cfg";
  test::WriteBytes(config, "old text\r\n");
  platform::File file = platform::OpenForUpdate(config);
  platform::ReserveLength(file, 4096);
  platform::ReserveLength(file, 4);  // never shrinks
  platform::Close(file);
  const std::string bytes = test::ReadBytes(config).value_or("");
  ASSERT_EQ(bytes.size(), 4096u);
  EXPECT_EQ(bytes.substr(0, 10), "old text\r\n");
}

}  // namespace
}  // namespace veltrix

// The old file's owner and mode carried onto the new one beside it, through
// the open files: by root, who may give files away, and by users who may not,
// whose new file must then let no one in whom the old one kept out.

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/support/support.h"

namespace veltrix {
namespace {

namespace fs = std::filesystem;

// The old file's owner and group, and a user who is neither.
constexpr uid_t kOwner = 1234;
constexpr gid_t kGroup = 1234;
constexpr uid_t kOther = 4321;

struct Identity {
  uid_t uid;
  gid_t gid;
  mode_t mode;
  bool operator==(const Identity&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Identity& id) {
  return out << id.uid << ':' << id.gid << " 0" << std::oct << id.mode << std::dec;
}

Identity Of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return {st.st_uid, st.st_gid, st.st_mode & 07777};
}

void Set(const std::string& path, Identity id) {
  ASSERT_EQ(::chown(path.c_str(), id.uid, id.gid), 0);
  ASSERT_EQ(::chmod(path.c_str(), id.mode), 0);
}

class CarriedIdentity : public ::testing::Test {
 protected:
  // A lib/ folder every user may write to.
  CarriedIdentity() {
    fs::permissions(folder.path(), fs::perms::all);
    test::WriteBytes(config, "old");
  }
  // The new file's name: the one beside the configuration.
  std::string NewName() {
    for (const std::string& name : test::Names(folder.path())) {
      if (name != "veltrix.cfg") return folder / name;
    }
    ADD_FAILURE() << "no new file beside the configuration";
    return {};
  }
  test::TempFolder folder;
  const std::string config = folder / "veltrix.cfg";
};

struct Row {
  const char* name;
  Identity old;
  uid_t user;
  std::vector<gid_t> groups;  // the first one the user's own
  Identity carried;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class CarriedBy : public CarriedIdentity, public ::testing::WithParamInterface<Row> {};

// The user, in a child process, opens the old file and carries its identity
// onto a new file beside it, which stays for the test to look at.
TEST_P(CarriedBy, KeepsWhatThisUserMayAndOpensTheFileToNoOneNew) {
  const Row& row = GetParam();
  Set(config, row.old);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (row.user != 0 && (::setgroups(row.groups.size() - 1, row.groups.data() + 1) != 0 ||
                          ::setgid(row.groups[0]) != 0 || ::setuid(row.user) != 0)) {
      ::_exit(3);
    }
    try {
      platform::File from = platform::OpenForReading(config);
      std::optional<platform::File> to = platform::CreateFileBeside(config);
      if (!to) ::_exit(4);
      platform::CarryIdentity(from, *to);
      // Named only now, as the rewrite names it when it moves it.
      platform::MoveOver(*to, folder / "new");
    } catch (...) {
      ::_exit(5);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(Of(NewName()), row.carried);
  EXPECT_EQ(Of(config), row.old);
}

INSTANTIATE_TEST_SUITE_P(
    Users, CarriedBy,
    ::testing::Values(
        // Given away first, so that the set-ID bits the change of owner clears
        // are put back.
        Row{"Root", {kOwner, kGroup, 02640}, 0, {0}, {kOwner, kGroup, 02640}},
        Row{"AMemberOfTheGroup", {kOwner, kGroup, 06775}, kOther, {kOther, kGroup}, {kOther, kGroup, 02775}},
        // The group's bits would let in the user's own group instead.
        Row{"AnOutsider", {kOwner, kGroup, 02664}, kOther, {kOther}, {kOther, kOther, 0604}},
        Row{"TheOwnerOutsideTheGroup", {kOwner, kGroup, 04640}, kOwner, {kOther}, {kOwner, kOther, 04600}}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// Another user puts a link in place of the new file's name before the
// identity is carried: what the link names keeps its own.
TEST_F(CarriedIdentity, ALinkPutInPlaceOfTheNewFileChangesNothingWhereItPoints) {
  Set(config, {kOwner, kGroup, 0666});
  test::TempFolder elsewhere;
  const std::string victim = elsewhere / "private";
  test::WriteBytes(victim, "mine");
  Set(victim, {0, 0, 0600});

  platform::File from = platform::OpenForReading(config);
  std::optional<platform::File> to = platform::CreateFileBeside(config);
  ASSERT_TRUE(to);
  // The new file has no name yet: the link takes the one it is given for messages.
  fs::create_symlink(victim, to->path());
  platform::CarryIdentity(from, *to);
  const std::string moved = folder / "moved";
  platform::MoveOver(*to, moved);

  EXPECT_EQ(Of(victim), (Identity{0, 0, 0600}));
  EXPECT_EQ(Of(moved), (Identity{kOwner, kGroup, 0666}));
  platform::Close(*to);
  fs::remove(to->path());
}

}  // namespace
}  // namespace veltrix

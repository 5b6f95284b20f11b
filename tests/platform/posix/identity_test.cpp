// The old file's owner, mode, access list and extended attributes carried
// onto the new one beside it, through the open files: by root, who may give
// files away, and by users who may not, whose new file must then let no one
// in whom the old one kept out. On an ext4 volume of the test's own, which
// keeps access lists and every kind of extended attribute.

#include <acl/libacl.h>
#include <grp.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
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

// An access list in one canonical text ("u::rw-,u:65534:rw-,g::r--,..."),
// however it was written.
std::string Canonical(acl_t list) {
  if (!list) return "(none)";
  char* text = ::acl_to_any_text(list, nullptr, ',', TEXT_ABBREVIATE | TEXT_NUMERIC_IDS);
  std::string canonical = text ? text : "(unreadable)";
  ::acl_free(text);
  ::acl_free(list);
  return canonical;
}
std::string ListOf(const std::string& path, acl_type_t type = ACL_TYPE_ACCESS) {
  return Canonical(::acl_get_file(path.c_str(), type));
}
std::string Canonical(const char* text) { return text ? Canonical(::acl_from_text(text)) : "(none)"; }

void SetList(const std::string& path, const char* text, acl_type_t type = ACL_TYPE_ACCESS) {
  acl_t list = ::acl_from_text(text);
  ASSERT_NE(list, nullptr) << text;
  EXPECT_EQ(::acl_set_file(path.c_str(), type, list), 0) << path << ": " << text;
  ::acl_free(list);
}

std::string Attribute(const std::string& path, const char* name) {
  char value[256];
  const ssize_t n = ::getxattr(path.c_str(), name, value, sizeof value);
  return n < 0 ? "(none)" : std::string(value, static_cast<std::size_t>(n));
}
void SetAttribute(const std::string& path, const char* name, std::string_view value) {
  ASSERT_EQ(::setxattr(path.c_str(), name, value.data(), value.size(), 0), 0) << name;
}

void Shell(const std::string& command) {
  ASSERT_EQ(std::system(command.c_str()), 0) << "failed: " << command;
}

// /tmp may be a file system that keeps neither access lists nor extended
// attributes of every kind: an ext4 volume of our own does, and ramfs keeps
// neither.
class Volume {
 public:
  explicit Volume(bool lists) {
    fs::create_directories(mount);
    Shell(lists ? "truncate -s 16M '" + image + "' && mkfs.ext4 -q -F '" + image + "' && mount -o loop '" + image +
                      "' '" + mount + "'"
                : "mount -t ramfs veltrix-test '" + mount + "'");
  }
  ~Volume() { [[maybe_unused]] const int rc = std::system(("umount -l '" + mount + "'").c_str()); }
  test::TempFolder folder;
  const std::string image = folder / "volume.img";
  const std::string mount = folder / "volume";
};

class CarriedIdentity : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    lists = std::make_unique<Volume>(true);
    noLists = std::make_unique<Volume>(false);
  }
  static void TearDownTestSuite() {
    lists.reset();
    noLists.reset();
  }

  explicit CarriedIdentity(bool withLists = true) : folder(NewFolder(withLists ? *lists : *noLists)) {
    test::WriteBytes(config, "old");
  }
  // A lib/ folder every user may write to.
  static std::string NewFolder(const Volume& volume) {
    static int made = 0;
    const std::string folder = volume.mount + "/lib" + std::to_string(++made);
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::all);
    return folder;
  }
  // The new file's name: the one beside the configuration.
  std::string NewName() {
    for (const std::string& name : test::Names(folder)) {
      if (name != "veltrix.cfg") return folder + "/" + name;
    }
    ADD_FAILURE() << "no new file beside the configuration";
    return {};
  }
  static inline std::unique_ptr<Volume> lists, noLists;
  const std::string folder;
  const std::string config = folder + "/veltrix.cfg";
};

struct Row {
  const char* name;
  Identity old;
  const char* list;  // the old file's access list; none: what its mode says
  uid_t user;
  std::vector<gid_t> groups;  // the first one the user's own
  Identity carried;
  const char* carriedList;  // none: the volume keeps no lists
  const char* folderDefault = nullptr;  // a default access list of the folder
  bool withoutLists = false;            // on a volume that keeps no lists nor attributes
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class CarriedBy : public CarriedIdentity, public ::testing::WithParamInterface<Row> {
 protected:
  CarriedBy() : CarriedIdentity(!GetParam().withoutLists) {}
};

// The user, in a child process, opens the old file and carries its identity
// onto a new file beside it, which stays for the test to look at.
TEST_P(CarriedBy, KeepsWhatThisUserMayAndOpensTheFileToNoOneNew) {
  const Row& row = GetParam();
  Set(config, row.old);
  if (row.list) SetList(config, row.list);
  if (row.folderDefault) SetList(folder, row.folderDefault, ACL_TYPE_DEFAULT);
  const bool attributes = !row.withoutLists;
  if (attributes) SetAttribute(config, "user.origin", "kept");
  if (attributes && row.user == 0) SetAttribute(config, "trusted.origin", "kept too");
  const std::string list = ListOf(config);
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
      platform::MoveOver(*to, folder + "/new");
    } catch (...) {
      ::_exit(5);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  const std::string carried = NewName();
  EXPECT_EQ(Of(carried), row.carried);
  EXPECT_EQ(ListOf(carried), Canonical(row.carriedList));
  if (attributes) {
    EXPECT_EQ(Attribute(carried, "user.origin"), "kept");
    if (row.user == 0) {
      EXPECT_EQ(Attribute(carried, "trusted.origin"), "kept too");
    }
  }
  EXPECT_EQ(Of(config), row.old);
  EXPECT_EQ(ListOf(config), list);
}

constexpr const char* kMine = nullptr;  // the mode's own list

INSTANTIATE_TEST_SUITE_P(
    Users, CarriedBy,
    ::testing::Values(
        // Given away first, so that the set-ID bits the change of owner clears
        // are put back.
        Row{"Root", {kOwner, kGroup, 02640}, kMine, 0, {0}, {kOwner, kGroup, 02640}, "u::rw,g::r,o::-"},
        // The mode shows the mask; the group itself may only read.
        Row{"RootWithAList", {kOwner, kGroup, 0660}, "u::rw,u:65534:rw,g::r,m::rw,o::-", 0, {0},
            {kOwner, kGroup, 0660}, "u::rw,u:65534:rw,g::r,m::rw,o::-"},
        // Nobody the folder's default names gets in where the old file kept them out.
        Row{"RootInAFolderWithADefaultList", {kOwner, kGroup, 0640}, kMine, 0, {0}, {kOwner, kGroup, 0640},
            "u::rw,g::r,o::-", "u::rwx,u:5555:rw,g::rwx,m::rwx,o::rwx"},
        // The old owner and group are named with what they had; the group
        // that the new file has instead gets nothing.
        Row{"AMemberOfTheGroup", {kOwner, kGroup, 06775}, kMine, kOther, {kOther, kGroup},
            {kOther, kGroup, 02775}, "u::rwx,u:1234:rwx,g::rwx,m::rwx,o::rx"},
        Row{"AnOutsider", {kOwner, kGroup, 02664}, kMine, kOther, {kOther}, {kOther, kOther, 0664},
            "u::rw,u:1234:rw,g::-,g:1234:rw,m::rw,o::r"},
        // Others may read, the group was kept out: it stays out.
        Row{"AnOutsiderWhereTheGroupWasKeptOut", {kOwner, kGroup, 0604}, kMine, kOther, {kOther},
            {kOther, kOther, 0664}, "u::rw,u:1234:rw,g::-,g:1234:-,m::rw,o::r"},
        // What the old mask held back stays held back when the mask grows.
        Row{"AnOutsiderWithAList", {kOwner, kGroup, 0644}, "u::rw,u:5555:rwx,g::rw,m::r,o::r", kOther, {kOther},
            {kOther, kOther, 0664}, "u::rw,u:1234:rw,u:5555:r,g::-,g:1234:r,m::rw,o::r"},
        Row{"TheOwnerOutsideTheGroup", {kOwner, kGroup, 04640}, kMine, kOwner, {kOther}, {kOwner, kOther, 04640},
            "u::rw,g::-,g:1234:r,m::r,o::-"},
        // Without lists the old group can no longer be told from others, who
        // then get no more than it had.
        Row{"AnOutsiderWithoutLists", {kOwner, kGroup, 02664}, kMine, kOther, {kOther}, {kOther, kOther, 0604},
            nullptr, nullptr, true},
        Row{"AnOutsiderWithoutListsWhereTheGroupWasKeptOut", {kOwner, kGroup, 0604}, kMine, kOther, {kOther},
            {kOther, kOther, 0600}, nullptr, nullptr, true},
        Row{"TheOwnerOutsideTheGroupWithoutLists", {kOwner, kGroup, 04640}, kMine, kOwner, {kOther},
            {kOwner, kOther, 04600}, nullptr, nullptr, true}),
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
  const std::string moved = folder + "/moved";
  platform::MoveOver(*to, moved);

  EXPECT_EQ(Of(victim), (Identity{0, 0, 0600}));
  EXPECT_EQ(Of(moved), (Identity{kOwner, kGroup, 0666}));
  platform::Close(*to);
  fs::remove(to->path());
}

}  // namespace
}  // namespace veltrix

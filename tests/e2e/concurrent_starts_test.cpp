// Many real launchers at once on one install folder, on both targets: the
// install-path record and the configuration come out whole, with no stray
// file. Locks are set from the host (the install's Lock), so they hold under
// Wine too.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <map>
#include <thread>

#include "tests/double/reg_file.h"
#include "tests/e2e/harness.h"
#include "tests/support/support.h"

extern char** environ;

namespace veltrix::e2e {
namespace {

using namespace std::chrono_literals;
using Names = std::vector<std::string>;

using layout::kRendererKey;
using layout::kSettingsKey;
const std::string kStale = "a=1\r\nD:\\old\\bin\\pvengine.exe\r\nb=2\r\n";

// The per-user values of one install's runs, through the harness: the POSIX
// store in the install's own config folder, or the registry of the build's
// Wine prefix, emptied of the launcher's keys before and after.
class Settings {
 public:
  explicit Settings(Install& install) : install_(install) { install_.SetRegistry({}); }
  ~Settings() {
    if (install_.target().windows) install_.SetRegistry({});
  }

  void Set(std::string_view key, std::string_view name, std::string_view text) {
    platform::regfile::Store store = install_.RegistryKeys().value_or(platform::regfile::Store{});
    platform::regfile::SetValue(platform::regfile::AddKey(store, key), name, kTextKind, test::Utf16z(text));
    install_.SetRegistry(store);
  }

  // The value's data as it is held; none when it is missing.
  std::optional<std::string> Data(std::string_view key, std::string_view name) const {
    const auto values = install_.Registry();
    if (!values) return std::nullopt;
    const auto found = values->find(std::string(key) + "\\" + std::string(name));
    if (found == values->end()) return std::nullopt;
    return found->second.data;
  }

 private:
  static constexpr std::uint32_t kTextKind = 1;
  Install& install_;
};

class Environment : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    found = FindTarget(GetParam());
    install.emplace(*found);
    settings.emplace(*install);
  }
  void TearDown() override {
    settings.reset();
    install.reset();
  }

  fs::path Config() const { return install->folder() / "lib" / "veltrix.cfg"; }
  std::string LauncherName() const { return found->launcher.filename().string(); }
  std::string ExpectedPath() const { return install->LauncherPath(install->folder()) + "\\veltrix.exe"; }
  void ExpectNothingStrayInLib() const {
    EXPECT_EQ(test::Names((install->folder() / "lib").string()), (Names{"jre", "veltrix.cfg"}));
  }

  void FiftyAtOnce(bool lockedLib);

  std::optional<Target> found;
  std::optional<Install> install;
  std::optional<Settings> settings;
};

// Starts `count` copies of a program at once and answers their exit codes.
std::vector<int> RunAtOnce(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                           int count, std::chrono::seconds limit) {
  std::vector<std::string> entries;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (!env.contains(entry.substr(0, entry.find('=')))) entries.push_back(entry);
  }
  for (const auto& [name, value] : env) {
    if (!value.empty()) entries.push_back(name + "=" + value);
  }
  std::vector<char*> envp;
  for (auto& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  for (int fd = 0; fd < 3; ++fd) posix_spawn_file_actions_addopen(&quiet, fd, "/dev/null", O_RDWR, 0);
  std::vector<pid_t> pids;
  for (int i = 0; i < count; ++i) {
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0], &quiet, nullptr, args.data(), envp.data()) == 0) pids.push_back(pid);
  }
  posix_spawn_file_actions_destroy(&quiet);

  std::vector<int> codes(pids.size(), -1);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool killed = false;
  for (std::size_t left = pids.size(); left > 0; std::this_thread::sleep_for(10ms)) {
    for (std::size_t i = 0; i < pids.size(); ++i) {
      int status = 0;
      if (codes[i] != -1 || ::waitpid(pids[i], &status, WNOHANG) != pids[i]) continue;
      codes[i] = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      --left;
    }
    if (left > 0 && !killed && std::chrono::steady_clock::now() > deadline) {
      killed = true;
      for (std::size_t i = 0; i < pids.size(); ++i) {
        if (codes[i] == -1) ::kill(pids[i], SIGKILL);
      }
    }
  }
  return codes;
}

// Many starts at once on one install folder, through the new file and rename
// or (lib locked down) through the in-place rewrite, whose turns are taken
// under a lock.
void Environment::FiftyAtOnce(bool lockedLib) {
  settings->Set(kRendererKey, "Home", "C:\\POV-Ray");
  // Large enough that the starts overlap while the file is read and written.
  std::string text = kStale;
  for (int i = 0; i < 200000; ++i) text += "key" + std::to_string(i) + "=value\r\n";
  WriteFile(Config(), text);
  std::string expected = "a=1\r\nC:\\POV-Ray\\bin\\pvengine.exe\r\n" + text.substr(kStale.find("b=2")) + "\r\n";
  if (lockedLib) install->Lock(install->folder() / "lib");

  const fs::path launcher = install->folder() / LauncherName();
  const fs::path record = install->scratch() / "runtime.record";
  std::map<std::string, std::string> env{{"XDG_CONFIG_HOME", install->ConfigHome().string()}, {"DISPLAY", ""}};
  std::vector<std::string> argv{launcher.string()};
  env["VELTRIX_STANDIN_RECORD"] = found->windows ? WindowsPath(record) : record.string();
  if (found->windows) {
    argv = {VELTRIX_WINE_RUN, launcher.string()};
  }
  const std::vector<int> codes = RunAtOnce(argv, env, 50, found->windows ? 600s : 120s);
  ASSERT_EQ(codes.size(), 50u);
  for (int code : codes) EXPECT_EQ(code, 0);
  EXPECT_TRUE(ReadFile(Config()) == expected);
  ExpectNothingStrayInLib();
  Names expectedNames{LauncherName(), "lib"};
  std::sort(expectedNames.begin(), expectedNames.end());
  EXPECT_EQ(test::Names(install->folder().string()), expectedNames);
  EXPECT_EQ(settings->Data(kSettingsKey, "PATH"), test::Utf16z(ExpectedPath()));
}

TEST_P(Environment, FiftyLaunchersAtOnceLeaveOneCompleteConfigurationAndNoStrayFile) { FiftyAtOnce(false); }

TEST_P(Environment, FiftyLaunchersAtOnceOnALockedLibFolderTakeTurnsInPlace) { FiftyAtOnce(true); }

INSTANTIATE_TEST_SUITE_P(Targets, Environment, ::testing::ValuesIn(TargetNames()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace veltrix::e2e

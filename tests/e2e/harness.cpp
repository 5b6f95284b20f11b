#include "tests/e2e/harness.h"

#include "tests/support/support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace veltrix::e2e {

std::vector<std::string> TargetNames() {
  std::vector<std::string> names;
  const char* only = std::getenv("VELTRIX_E2E_TARGETS");
  for (const char* name : {"native", "windows"}) {
    if (!only || std::string_view(only).find(name) != std::string_view::npos) names.emplace_back(name);
  }
  return names;
}

Target FindTarget(std::string_view name) {
  const fs::path windows = VELTRIX_WINDOWS_BUILD;
  Target target;
  if (name == "native") {
    target = {"native", false, VELTRIX_NATIVE_LAUNCHER, VELTRIX_NATIVE_STANDIN, {}, {}, {}, {}};
  } else if (name == "windows") {
    target = {"windows", true, windows / "veltrix.exe", windows / "tests/standin/standin_javaw.exe",
              windows / "tests/tools/runexact.exe", windows / "tests/tools/holdopen.exe",
              windows / "tests/tools/regdump.exe", windows / "tests/tools/regdeny.exe"};
  } else {
    throw std::invalid_argument("no end-to-end target is named " + std::string(name));
  }
  for (const fs::path& program :
       {target.launcher, target.standin, target.runexact, target.holdopen, target.regdump, target.regdeny}) {
    if (!program.empty() && !fs::is_regular_file(program)) {
      throw std::runtime_error(program.string() + " is missing: building the native preset builds it, or "
                               "VELTRIX_E2E_TARGETS=native narrows the run to the native target");
    }
  }
  return target;
}

namespace {
int UnnamedTempFile() {
  char name[] = "/tmp/veltrix-e2e-output-XXXXXX";
  const int fd = ::mkstemp(name);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  ::unlink(name);
  return fd;
}

std::string ReadAll(int fd) {
  std::string text;
  ::lseek(fd, 0, SEEK_SET);
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  return text;
}
}  // namespace

Process::Process(const std::vector<std::string>& argv, const Environment& env, const fs::path& cwd) {
  errFd_ = UnnamedTempFile();
  outFd_ = UnnamedTempFile();
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::setpgid(0, 0);
    ::dup2(errFd_, 2);
    ::dup2(outFd_, 1);
    const int nul = ::open("/dev/null", O_RDWR);
    ::dup2(nul, 0);
    for (const auto& [name, value] : env) {
      if (value.empty()) {
        ::unsetenv(name.c_str());
      } else {
        ::setenv(name.c_str(), value.c_str(), 1);
      }
    }
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::setpgid(pid_, pid_);  // also here, so a kill right after the fork finds the group
}

Process::~Process() {
  if (!ended_) {
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, &status_, 0);
  }
  ::close(errFd_);
  ::close(outFd_);
}

bool Process::Running() {
  if (!ended_ && ::waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
  return !ended_;
}

void Process::Signal(int signal) {
  if (Running()) ::kill(pid_, signal);
}

Outcome Process::Wait(std::chrono::milliseconds limit) {
  Outcome outcome;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (Running()) {
    if (std::chrono::steady_clock::now() > deadline) {
      outcome.timedOut = true;
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, &status_, 0);
      ended_ = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!outcome.timedOut) outcome.exitCode = WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
  outcome.errorOutput = ReadAll(errFd_);
  outcome.output = ReadAll(outFd_);
  return outcome;
}

Outcome RunProcess(const std::vector<std::string>& argv, const Environment& env, const fs::path& cwd,
                   std::chrono::milliseconds limit) {
  return Process(argv, env, cwd).Wait(limit);
}

std::optional<std::string> ReadFile(const fs::path& path) {
  std::error_code ignored;
  if (!fs::is_regular_file(path, ignored)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void WriteFile(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string WindowsPath(const fs::path& hostPath) {
  std::string path = "Z:" + fs::absolute(hostPath).string();
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

Outcome Wine(const std::vector<std::string>& argv, const Environment& env) {
  std::vector<std::string> full{VELTRIX_WINE_RUN};
  full.insert(full.end(), argv.begin(), argv.end());
  Environment all{{"DISPLAY", ""}};
  for (const auto& [name, value] : env) all[name] = value;
  return RunProcess(full, all, {}, std::chrono::seconds(120));
}

fs::path WinePrefix() {
  if (const char* prefix = std::getenv("VELTRIX_WINEPREFIX"); prefix && *prefix) return prefix;
  return fs::path(VELTRIX_SOURCE_DIR) / "build/wineprefix";
}

void WaitForWineServer() {
  RunProcess({"wineserver", "-w"}, {{"WINEPREFIX", WinePrefix().string()}}, {}, std::chrono::seconds(120));
}

Install::Install(const Target& target, bool withRuntime, std::string_view folderName) : target_(target) {
  std::string pattern = (fs::temp_directory_path() / "veltrix-e2e-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  folder_ = root_ / fs::u8path(folderName);
  scratch_ = root_ / "scratch";
  fs::create_directories(folder_);
  fs::create_directories(scratch_);
  fs::copy_file(target.launcher, folder_ / target.launcher.filename());
  if (withRuntime) {
    fs::create_directories(folder_ / "lib/jre/bin");
    fs::copy_file(target.standin, folder_ / "lib/jre/bin/javaw.exe");
  }
}

Install::~Install() {
  for (auto step = cleanups_.rbegin(); step != cleanups_.rend(); ++step) (*step)();
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

void Install::Lock(const fs::path& path, char flag) {
  if (!test::SetFileFlag(path.string(), flag, true)) {
    throw std::runtime_error(std::string("chattr +") + flag + " did not take on " + path.string());
  }
  AtCleanup([path, flag] { test::SetFileFlag(path.string(), flag, false); });
}

std::string Install::LauncherPath(const fs::path& hostPath) const {
  return target_.windows ? WindowsPath(hostPath) : hostPath.string();
}

namespace {
std::string Hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}
}  // namespace

Outcome Install::Launch(std::string_view commandText, const fs::path& cwd, std::chrono::milliseconds limit) {
  return Start(commandText, cwd)->Wait(limit);
}

std::unique_ptr<Process> Install::Start(std::string_view commandText, const fs::path& cwd) {
  const fs::path launcher = folder_ / target_.launcher.filename();
  const std::string launcherPath = launchAs_.empty() ? LauncherPath(launcher) : launchAs_;
  const fs::path record = scratch_ / "runtime.record";
  Environment env{{"XDG_CONFIG_HOME", ConfigHome().string()}, {"DISPLAY", ""}};
  std::vector<std::string> argv;
  if (target_.windows) {
    env["VELTRIX_STANDIN_RECORD"] = WindowsPath(record);
    argv = wrapper_;
    argv.insert(argv.end(), {VELTRIX_WINE_RUN, target_.runexact.string(), launcherPath});
    // Hex doubles the length: long texts go through a file.
    if (commandText.size() > 4000) {
      const fs::path file = scratch_ / "command-text";
      WriteFile(file, commandText);
      argv.insert(argv.end(), {"--text-file", WindowsPath(file)});
    } else {
      argv.push_back(Hex(commandText));
    }
  } else {
    env["VELTRIX_STANDIN_RECORD"] = record.string();
    argv = wrapper_;
    argv.push_back(launcherPath);
    // The POSIX stand-in joins its arguments with blanks: one argument is the exact text.
    if (!commandText.empty()) argv.emplace_back(commandText);
  }
  for (const auto& [name, value] : env_) env[name] = value;
  return std::make_unique<Process>(argv, env, cwd.empty() ? scratch_ : cwd);
}

std::optional<std::string> Install::RuntimeRecord(std::chrono::milliseconds wait) const {
  const fs::path record = scratch_ / "runtime.record";
  const auto deadline = std::chrono::steady_clock::now() + wait;
  do {
    if (auto text = ReadFile(record)) return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < deadline);
  return std::nullopt;
}

void ExpectStartedIn(const Install& install, const std::string& folder, const std::string& record) {
  EXPECT_NE(record.find("cwd=" + folder + "\n"), std::string::npos) << record;
  if (install.target().windows) {
    EXPECT_NE(record.find(" -cp lib\\jre\\lib\\jvm.lib VELTRIX3 \n"), std::string::npos) << record;
  } else {
    EXPECT_NE(record.find("arg=-cp\narg=lib\\jre\\lib\\jvm.lib\narg=VELTRIX3\n"), std::string::npos) << record;
    EXPECT_EQ(record.find("SIGXFSZ ignored"), std::string::npos) << record;
  }
}

namespace {
constexpr const char* kRegistryRoots[] = {"Software\\Quorvane", "Software\\POV-Ray"};

// Windows: the keys exactly as the registry holds them.
platform::regfile::Store DumpedKeys(const fs::path& regdump, const fs::path& scratch) {
  platform::regfile::Store all;
  for (const char* root : kRegistryRoots) {
    const fs::path file = scratch / "dump.reg";
    std::optional<std::string> text;
    // Wine under load now and then fails to start a helper; a second try does.
    for (int attempt = 0; attempt < 3 && !text; ++attempt) {
      fs::remove(file);
      if (Wine({regdump.string(), root, WindowsPath(file)}).exitCode == 0) text = ReadFile(file);
    }
    if (!text) throw std::runtime_error("cannot dump " + std::string(root));
    const auto store = platform::regfile::ParseStore(*text);
    if (!store) throw std::runtime_error("cannot parse the dump of " + std::string(root));
    for (const auto& [folded, key] : store->keys) {
      if (!key.path.empty()) all.keys[folded] = key;
    }
  }
  return all;
}

bool UnderRegistryRoots(std::string_view path) {
  const std::string folded = platform::regfile::Folded(path);
  for (const char* root : kRegistryRoots) {
    const std::string r = platform::regfile::Folded(root);
    if (folded == r || folded.starts_with(r + "\\")) return true;
  }
  return false;
}
}  // namespace

void Install::SetRegistry(const platform::regfile::Store& store) {
  if (!target_.windows) {
    WriteFile(StoreFile(), platform::regfile::WriteStore(store));
    return;
  }
  // Remove the keys, then import the new ones: UTF-16 as the tool expects.
  std::string text = platform::regfile::WriteStore(store);
  const std::string header = "Windows Registry Editor Version 5.00\r\n";
  std::string removals;
  for (const char* root : kRegistryRoots) removals += std::string("\r\n[-HKEY_CURRENT_USER\\") + root + "]\r\n";
  text.insert(header.size(), removals);
  const fs::path file = scratch_ / "import.reg";
  WriteFile(file, "\xFF\xFE" + test::Utf16(text));
  const Outcome outcome = Wine({"reg", "import", WindowsPath(file)});
  if (outcome.exitCode != 0) throw std::runtime_error("reg import failed: " + outcome.errorOutput);
}

std::optional<platform::regfile::Store> Install::RegistryKeys() const {
  platform::regfile::Store store;
  if (target_.windows) {
    store = DumpedKeys(target_.regdump, scratch_);
  } else if (const auto text = ReadFile(StoreFile())) {
    const auto parsed = platform::regfile::ParseStore(*text);
    if (!parsed) return std::nullopt;
    store = *parsed;
  }
  // The root stays: the store is built from it.
  std::erase_if(store.keys, [](const auto& entry) {
    return !entry.second.path.empty() && !UnderRegistryRoots(entry.second.path);
  });
  return store;
}

std::optional<std::map<std::string, platform::regfile::Value>> Install::Registry() const {
  const auto keys = RegistryKeys();
  if (!keys) return std::nullopt;
  const platform::regfile::Store& store = *keys;
  std::map<std::string, platform::regfile::Value> values;
  for (const auto& [folded, key] : store.keys) {
    if (!UnderRegistryRoots(key.path)) continue;
    const auto next = store.keys.upper_bound(folded);
    const bool leaf = next == store.keys.end() || !next->first.starts_with(folded + "\\");
    if (key.values.empty() && leaf) values[key.path + "\\"] = {};
    for (const auto& value : key.values) values[key.path + "\\" + value.name] = value;
  }
  return values;
}

Snapshot TakeSnapshot(const fs::path& folder) {
  Snapshot snapshot;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    struct stat st {};
    if (::lstat(item.path().c_str(), &st) != 0) continue;
    Entry entry;
    entry.mode = st.st_mode & 07777;
    if (S_ISREG(st.st_mode)) {
      entry.kind = 'f';
      entry.modified = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
      auto bytes = ReadFile(item.path()).value_or("(unreadable)");
      if (bytes.size() > (1u << 20)) {
        bytes = std::to_string(bytes.size()) + " bytes, hash " + std::to_string(std::hash<std::string>{}(bytes));
      }
      entry.bytes = std::move(bytes);
    } else if (S_ISDIR(st.st_mode)) {
      entry.kind = 'd';
    } else if (S_ISLNK(st.st_mode)) {
      entry.kind = 'l';
      entry.bytes = fs::read_symlink(item.path()).string();
    } else {
      entry.kind = 'o';
    }
    // By its own name: relative() would resolve a link to where it points.
    snapshot[item.path().lexically_relative(folder).string()] = std::move(entry);
  }
  return snapshot;
}

std::string Differences(const Snapshot& expected, const Snapshot& actual) {
  std::ostringstream text;
  const auto show = [](const Entry& e) {
    std::ostringstream s;
    s << e.kind << " mode " << std::oct << e.mode << std::dec << " modified " << e.modified << " "
      << (e.bytes.size() > 80 ? e.bytes.substr(0, 80) + "..." : e.bytes);
    return s.str();
  };
  for (const auto& [path, entry] : expected) {
    const auto found = actual.find(path);
    if (found == actual.end()) {
      text << "removed: " << path << "\n";
    } else if (!(found->second == entry)) {
      text << "changed: " << path << ": " << show(entry) << " -> " << show(found->second) << "\n";
    }
  }
  for (const auto& [path, entry] : actual) {
    if (!expected.count(path)) text << "created: " << path << ": " << show(entry) << "\n";
  }
  return text.str();
}

}  // namespace veltrix::e2e

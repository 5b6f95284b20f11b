/*
 * Runs the launcher as a real program, natively or under Wine, inside a throwaway install folder,
 * and reports what it did to its output, files and settings. A target name becomes a set of
 * program paths, an Install copies the launcher into a temporary root, and Start builds the
 * command line and environment for a Process. Process follows the started program and its
 * descendants through a process group and a mark in their environment, so that Wait can tell when
 * the whole run is over. Registry contents for Wine are held back until a start or a read needs
 * them, then imported in one go. Cleanups registered during a test run in reverse before the root
 * is deleted.
 */
#include "tests/e2e/harness.h"

#include "tests/support/support.h"
#include "tests/support/text.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <iterator>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace veltrix::platform::regfile {

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Value
// for failed comparisons to print readable values.
void PrintTo(const Value& value, std::ostream* out) {
  static const char* const kinds[] = {"REG_NONE", "REG_SZ", "REG_EXPAND_SZ", "REG_BINARY", "REG_DWORD",
                                      "REG_DWORD_BIG_ENDIAN", "REG_LINK", "REG_MULTI_SZ"};
  *out << test::Visible(value.name) << " ";
  // The table is indexed by the kind itself, 0 to 7. Kind 11 has a name outside the table, and
  // other kinds print as a number.
  if (value.kind < std::size(kinds)) {
    *out << kinds[value.kind];
  } else if (value.kind == 11) {
    *out << "REG_QWORD";
  } else {
    *out << "kind " << value.kind;
  }
  const std::string_view data = value.data;
  // Text of odd length cannot be split into 16-bit units, so it drops to the last branch and
  // prints as raw bytes with its size.
  if ((value.kind == 1 || value.kind == 2 || value.kind == 7) && data.size() % 2 == 0) {
    // UTF-16LE to UTF-8 by code unit; a lone surrogate is shown by its number.
    std::string text;
    for (std::size_t i = 0; i < data.size(); i += 2) {
      unsigned unit = static_cast<unsigned char>(data[i]) | static_cast<unsigned char>(data[i + 1]) << 8;
      // A high surrogate joins the next unit only if two more bytes exist, which keeps the read
      // inside the data. Bytes 3D D8 00 DE give 0xD83D and 0xDE00, so 0x10000 + (0x3D << 10) +
      // 0x200 = 0x1F600, and the extra step of 2 skips the low half.
      if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < data.size()) {
        const unsigned low = static_cast<unsigned char>(data[i + 2]) | static_cast<unsigned char>(data[i + 3]) << 8;
        if (low >= 0xDC00 && low < 0xE000) {
          unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          i += 2;
        }
      }
      // A joined pair is at least 0x10000 by now, so only an unpaired surrogate lands here.
      // Encoding it as UTF-8 would give an invalid sequence.
      if (unit >= 0xD800 && unit < 0xE000) {
        char lone[12];
        std::snprintf(lone, sizeof lone, "\\u%04X", unit);
        text += lone;
      } else if (unit < 0x80) {
        text += static_cast<char>(unit);
      } else if (unit < 0x800) {
        text += {static_cast<char>(0xC0 | unit >> 6), static_cast<char>(0x80 | (unit & 0x3F))};
      } else if (unit < 0x10000) {
        text += {static_cast<char>(0xE0 | unit >> 12), static_cast<char>(0x80 | (unit >> 6 & 0x3F)),
                 static_cast<char>(0x80 | (unit & 0x3F))};
      } else {
        text += {static_cast<char>(0xF0 | unit >> 18), static_cast<char>(0x80 | (unit >> 12 & 0x3F)),
                 static_cast<char>(0x80 | (unit >> 6 & 0x3F)), static_cast<char>(0x80 | (unit & 0x3F))};
      }
    }
    *out << " " << test::Visible(text);
  } else if (value.kind == 4 && data.size() == 4) {
    std::uint32_t number = 0;
    // The number is stored low byte first, so the loop runs from the top byte down: 01 02 00 00
    // gives 2 << 8 | 1 = 513.
    for (int i = 3; i >= 0; --i) number = number << 8 | static_cast<unsigned char>(data[i]);
    *out << " " << number;
  } else {
    *out << " " << data.size() << " bytes " << test::Visible(data);
  }
}

}  // namespace veltrix::platform::regfile

namespace veltrix::e2e {

// The variable is searched as plain text, so any separator works. Unset, it selects both targets;
// set without either name, it leaves the list empty, and a suite built from it gets no cases.
std::vector<std::string> TargetNames() {
  std::vector<std::string> names;
  const char* only = std::getenv("VELTRIX_E2E_TARGETS");
  for (const char* name : {"native", "windows"}) {
    if (!only || std::string_view(only).find(name) != std::string_view::npos) names.emplace_back(name);
  }
  return names;
}

std::vector<std::string> WindowsTargetNames() {
  std::vector<std::string> names = TargetNames();
  std::erase(names, "native");
  return names;
}

// Every program the target needs is checked here, so an unbuilt one stops the test with a clear
// message instead of failing later as a start error. The native target leaves the Wine tools'
// paths empty, and the check skips those.
Target FindTarget(std::string_view name) {
  const fs::path windows = VELTRIX_WINDOWS_BUILD;
  Target target;
  if (name == "native") {
    target = {"native", false, VELTRIX_NATIVE_LAUNCHER, VELTRIX_NATIVE_STANDIN, {}, {}, {}, {}, {}, {}};
  } else if (name == "windows") {
    target = {"windows", true, windows / "veltrix.exe", windows / "tests/standin/standin_javaw.exe",
              windows / "tests/tools/runexact.exe", windows / "tests/tools/holdopen.exe",
              windows / "tests/tools/regdump.exe", windows / "tests/tools/regdeny.exe",
              windows / "tests/tools/regset.exe", windows / "tests/tools/resave.exe"};
  } else {
    throw std::invalid_argument("no end-to-end target is named " + std::string(name));
  }
  for (const fs::path& program :
       {target.launcher, target.standin, target.runexact, target.holdopen, target.regdump, target.regdeny,
        target.regset, target.resave}) {
    if (!program.empty() && !fs::is_regular_file(program)) {
      throw std::runtime_error(program.string() + " is missing: building the native preset builds it, or "
                               "VELTRIX_E2E_TARGETS=native narrows the run to the native target");
    }
  }
  return target;
}

namespace {
// The name is removed at once, so the file lives only as long as descriptors to it are open and
// nothing is left in the temporary folder. The caller owns the descriptor.
int UnnamedTempFile() {
  char name[] = "/tmp/veltrix-e2e-output-XXXXXX";
  const int fd = ::mkstemp(name);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  ::unlink(name);
  return fd;
}

// The descriptor shares its file offset with the child's copies made by fork and dup2, so
// rewinding also moves where the child would write next. Read only once the writers have ended.
std::string ReadAll(int fd) {
  std::string text;
  ::lseek(fd, 0, SEEK_SET);
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  return text;
}
}  // namespace

// Starts the program with its input from the null device and its two outputs in unnamed files,
// which cannot fill up and block it as an unread pipe could. The argument list must hold at least
// the program name.
Process::Process(const std::vector<std::string>& argv, const Environment& env, const fs::path& cwd) {
  // What a program leaves running when it ends comes to us rather than to
  // init, so the end of its whole group can be waited for and reaped. Wine
  // starts every program that way: its own start forks twice.
  static const bool subreaper = ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
  if (!subreaper) throw std::runtime_error("cannot become the subreaper of the programs started");
  errFd_ = UnnamedTempFile();
  outFd_ = UnnamedTempFile();
  static unsigned count = 0;
  // The process id plus a counter makes each run's mark distinct, for example 4711-0 and then
  // 4711-1, so runs alive at the same time are not taken for each other.
  mark_ = std::to_string(::getpid()) + "-" + std::to_string(count++);
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::setpgid(0, 0);
    ::setenv("VELTRIX_E2E_RUN", mark_.c_str(), 1);
    ::dup2(errFd_, 2);
    ::dup2(outFd_, 1);
    const int nul = ::open("/dev/null", O_RDWR);
    ::dup2(nul, 0);
    // An empty value removes the variable from the inherited environment, so a variable cannot be
    // passed on as set but empty.
    for (const auto& [name, value] : env) {
      if (value.empty()) {
        ::unsetenv(name.c_str());
      } else {
        ::setenv(name.c_str(), value.c_str(), 1);
      }
    }
    // The child leaves through _exit so that it does not run the test program's exit handlers or
    // flush its copied buffers. Code 126 means the folder could not be entered, 127 that the
    // program could not be executed.
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::setpgid(pid_, pid_);  // also here, so a kill right after the fork finds the group
}

// GroupEnded is asked only once the first process has been reaped. Anything still running is
// killed, so no run outlives its object.
Process::~Process() {
  if (!ended_ || !GroupEnded()) Kill();
  ::close(errFd_);
  ::close(outFd_);
}

void Process::Kill() {
  ::kill(-pid_, SIGKILL);
  // This wait blocks, but the process has just been sent SIGKILL. It must come before GroupEnded,
  // whose own reaping would otherwise swallow the exit status.
  if (!ended_) ::waitpid(pid_, &status_, 0);
  ended_ = true;
  // Under Wine the launcher runs in a session of its own: killing the group
  // alone would leave it running, still writing beside the configuration.
  test::WaitFor([this] {
    ::kill(-pid_, SIGKILL);
    // The first round uses the processes found earlier. GroupEnded then refreshes the list, so
    // strays found in one round are killed in the next, until none is left or the limit passes.
    for (const int pid : marked_) ::kill(pid, SIGKILL);
    return GroupEnded();
  }, std::chrono::seconds(60));
}

// Reaps the first process at most once and keeps its status for Wait. Later calls answer from the
// flag.
bool Process::Running() {
  if (!ended_ && ::waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
  return !ended_;
}

void Process::Signal(int signal) {
  // Running reaps an ended process first. One that is not yet reaped keeps its id, so the signal
  // cannot reach an unrelated process that took over the number.
  if (Running()) ::kill(pid_, signal);
}

void Process::SignalGroup(int signal) {
  if (!Running()) return;
  ::kill(-pid_, signal);
  // Under Wine the launcher itself runs in a session of its own.
  FindMarked();
  for (const int pid : marked_) ::kill(pid, signal);
}

namespace {
// Files in /proc report no useful size, so this reads to the end of the stream. A process that has
// gone or cannot be read gives an empty string.
std::string ReadProcFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}
}  // namespace

// Call only after the first process has been reaped: the wait below takes any child in the group
// and throws its status away.
bool Process::GroupEnded() {
  // Reaps what of the group has ended and came to us; a zombie still counts.
  while (::waitpid(-pid_, nullptr, WNOHANG) > 0) {
  }
  // Signal 0 only tests for existence. Only ESRCH proves the group empty; another error, such as a
  // missing permission, still means something is there.
  if (::kill(-pid_, 0) == 0 || errno != ESRCH) return false;
  return !FindMarked();
}

// Answers whether a marked process is alive and keeps the ids in marked_ for the signalling
// methods. Known ids are sifted first, then all of /proc is scanned for new ones.
bool Process::FindMarked() {
  // Wine starts a program without a console in a session of its own, out of
  // the group, but with the environment it was given: the mark finds it.
  // What came to us and has ended since it was seen is reaped.
  std::erase_if(marked_, [](int pid) {
    const std::string stat = ReadProcFile("/proc/" + std::to_string(pid) + "/stat");
    // The program name stands in parentheses and may itself hold blanks or a closing one, so the
    // last one counts. In "812 (a) b) Z 40" the state is two characters after it and the parent id
    // starts four after it.
    const auto close = stat.rfind(')');
    if (close == std::string::npos || stat.size() < close + 4) return true;
    if (stat[close + 2] != 'Z') return false;
    std::istringstream fields(stat.substr(close + 4));
    long parent = 0;
    // Only our own children can be reaped. A zombie that belongs to another parent is just
    // forgotten.
    if (fields >> parent && parent == ::getpid()) ::waitpid(pid, nullptr, WNOHANG);
    return true;
  });
  // Entries in environ end with a zero byte. Including it keeps the mark 4711-1 from matching a
  // process of run 4711-10.
  const std::string mark = std::string("VELTRIX_E2E_RUN=") + mark_ + '\0';
  bool running = false;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A zombie has no environment left to read.
    if (ReadProcFile(entry.path() / "environ").find(mark) == std::string::npos) continue;
    // Wine's own server and system programs, which a run may have started
    // for the session, outlive it by design.
    std::string command = ReadProcFile(entry.path() / "cmdline");
    // The arguments in cmdline are separated by zero bytes, so c_str() below sees just the
    // program. Lower case makes the Windows folder match however it was written.
    std::transform(command.begin(), command.end(), command.begin(), [](unsigned char c) { return std::tolower(c); });
    if (command.starts_with("c:\\windows\\") || fs::path(command.c_str()).filename().string().starts_with("wineserver")) {
      continue;
    }
    const int pid = std::stoi(name);
    if (std::find(marked_.begin(), marked_.end(), pid) == marked_.end()) marked_.push_back(pid);
    running = true;
  }
  return running;
}

// The limit covers the first process and everything it left behind. Whatever remains is killed
// before the outputs are read, so they are complete and no longer changing.
Outcome Process::Wait(std::chrono::milliseconds limit) {
  Outcome outcome;
  if (!test::WaitFor([this] { return !Running() && GroupEnded(); }, limit)) {
    // This must be asked before Kill, which marks the process as ended. If the first process is
    // gone, only its descendants overran: that counts as leftRunning, and its own exit code is
    // still reported.
    outcome.timedOut = Running();
    outcome.leftRunning = !outcome.timedOut;
    Kill();
  }
  // Death by a signal is reported the way shells do it: SIGKILL, number 9, gives 137.
  if (!outcome.timedOut) outcome.exitCode = WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
  outcome.errorOutput = ReadAll(errFd_);
  outcome.output = ReadAll(outFd_);
  return outcome;
}

Outcome RunProcess(const std::vector<std::string>& argv, const Environment& env, const fs::path& cwd,
                   std::chrono::milliseconds limit) {
  return Process(argv, env, cwd).Wait(limit);
}

// A missing path, a folder or an unopenable file gives no value, while an empty file gives an
// empty string, so callers can tell the two apart.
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

// Wine maps drive Z: to the host's root folder by default, so /tmp/a/b becomes Z:\tmp\a\b. A
// relative path is first made absolute against the current folder.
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
  // The empty DISPLAY unsets the variable for the child, unless the caller's environment supplies
  // one.
  Environment all{{"DISPLAY", ""}};
  for (const auto& [name, value] : env) all[name] = value;
  return RunProcess(full, all, {}, std::chrono::seconds(120));
}

fs::path WinePrefix() {
  if (const char* prefix = std::getenv("VELTRIX_WINEPREFIX"); prefix && *prefix) return prefix;
  return fs::path(VELTRIX_SOURCE_DIR) / "build/wineprefix";
}

void WaitForWineServer() {
  // With -w, wineserver does not start a server but waits for the one of this prefix to end, so
  // the prefix must be the one the runs used.
  RunProcess({"wineserver", "-w"}, {{"WINEPREFIX", WinePrefix().string()}}, {}, std::chrono::seconds(120));
}

// Builds the install in a fresh root. The scratch folder lies beside the install folder, not in
// it, so records and helper files do not show up when the install folder is listed.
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
    const fs::path runtime = Below(layout::kRuntime);
    fs::create_directories(runtime.parent_path());
    fs::copy_file(target.standin, runtime);
  }
}

Install::~Install() {
  // Last registered, first undone, and all before the deletion: a file still flagged by Lock could
  // not be removed, and the deletion ignores its errors.
  for (auto step = cleanups_.rbegin(); step != cleanups_.rend(); ++step) (*step)();
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

void Install::KeepWineServer() {
  if (!target_.windows) return;
  // A program that holds a file of the scratch folder open until told to
  // let go: while it runs, the server does.
  const fs::path held = scratch_ / "server-kept", ready = scratch_ / "server-kept.ready",
                 release = scratch_ / "server-kept.release";
  WriteFile(held, "");
  auto keeper = std::make_shared<Process>(
      std::vector<std::string>{VELTRIX_WINE_RUN, target_.holdopen.string(), WindowsPath(held), WindowsPath(ready),
                               WindowsPath(release)},
      Environment{{"DISPLAY", ""}}, fs::path());
  // The wait also ends when the helper dies, so a failed start does not use up the whole minute.
  // The second look at the ready file tells the two endings apart.
  if (!test::WaitFor([&] { return fs::exists(ready) || !keeper->Running(); }, std::chrono::seconds(60)) ||
      !fs::exists(ready)) {
    throw std::runtime_error("no Wine program could be kept running for the case");
  }
  // The lambda shares ownership of the helper, which keeps it running until cleanup. The release
  // file is written while the scratch folder still exists.
  AtCleanup([keeper, release] {
    WriteFile(release, "");
    keeper->Wait(std::chrono::seconds(30));
  });
}

void Install::Lock(const fs::path& path, char flag) {
  if (!test::SetFileFlag(path.string(), flag, true)) {
    throw std::runtime_error(std::string("chattr +") + flag + " did not take on " + path.string());
  }
  // Registered only once the flag has taken, so cleanup clears only flags that were set here.
  AtCleanup([path, flag] { test::SetFileFlag(path.string(), flag, false); });
}

std::string Install::LauncherPath(const fs::path& hostPath) const {
  return target_.windows ? WindowsPath(hostPath) : hostPath.string();
}

namespace {
std::string Hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  // The unsigned type matters: a negative char would shift to a negative index. "A" followed by a
  // line feed becomes 410a.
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

// Pending registry keys go in first, so the launcher sees them. The process is returned still
// running, and the caller owns it.
std::unique_ptr<Process> Install::Start(std::string_view commandText, const fs::path& cwd) {
  if (target_.windows) ImportPending();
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
    // The double joins its arguments with blanks: one argument is the exact text.
    if (!commandText.empty()) argv.emplace_back(commandText);
  }
  // Applied last, so variables set on the install override the defaults above.
  for (const auto& [name, value] : env_) env[name] = value;
  return std::make_unique<Process>(argv, env, cwd.empty() ? scratch_ : cwd);
}

// Polls until the record exists and gives no value if the wait runs out. Start does not delete a
// record from an earlier run in the same install.
std::optional<std::string> Install::RuntimeRecord(std::chrono::milliseconds wait) const {
  const fs::path record = scratch_ / "runtime.record";
  std::optional<std::string> text;
  test::WaitFor([&] { return (text = ReadFile(record)).has_value(); }, wait, std::chrono::milliseconds(20));
  return text;
}

void ExpectStartedIn(const Install& install, const std::string& folder, const std::string& record) {
  // The closing line feed makes the folder match whole, so a longer path that merely begins with
  // it does not pass.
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

// Windows: the keys exactly as the registry holds them, in one start of Wine.
platform::regfile::Store DumpedKeys(const fs::path& regdump, const fs::path& scratch) {
  const fs::path file = scratch / "dump.reg";
  std::vector<std::string> argv{regdump.string()};
  argv.insert(argv.end(), std::begin(kRegistryRoots), std::end(kRegistryRoots));
  argv.push_back(WindowsPath(file));
  std::optional<std::string> text;
  // Wine under load now and then fails to start a helper; a second try does.
  for (int attempt = 0; attempt < 3 && !text; ++attempt) {
    // An old dump is removed before each try, so a file that is read can only come from that try.
    fs::remove(file);
    if (Wine(argv).exitCode == 0) text = ReadFile(file);
  }
  if (!text) throw std::runtime_error("cannot dump the launcher's keys");
  const auto store = platform::regfile::ParseStore(*text);
  if (!store) throw std::runtime_error("cannot parse the dump of the launcher's keys");
  platform::regfile::Store all;
  for (const auto& [folded, key] : store->keys) {
    if (!key.path.empty()) all.keys[folded] = key;
  }
  return all;
}

bool UnderRegistryRoots(std::string_view path) {
  const std::string folded = platform::regfile::Folded(path);
  for (const char* root : kRegistryRoots) {
    const std::string r = platform::regfile::Folded(root);
    // The added backslash limits the match to real subkeys: Software\POV-Ray\x is below the root,
    // Software\POV-Rayx is not. Both sides are folded before comparing.
    if (folded == r || folded.starts_with(r + "\\")) return true;
  }
  return false;
}

// What keys below the roots hold: "<key path>\\<value name>", and
// "<key path>\\" for a key that holds nothing.
std::map<std::string, platform::regfile::Value> ValuesOf(const platform::regfile::Store& store) {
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
}  // namespace

void Install::SetRegistry(const platform::regfile::Store& store) {
  SetRegistryBeforeRun(store);
  ImportPending();
}

// The native store is written at once. For Wine the keys only wait in pending_, and a second call
// before the import replaces the first.
void Install::SetRegistryBeforeRun(const platform::regfile::Store& store) {
  if (!target_.windows) {
    WriteFile(StoreFile(), platform::regfile::WriteStore(store));
    return;
  }
  pending_ = store;
}

void Install::ImportPending() const {
  if (!pending_) return;
  // The keys removed, then set as given, byte for byte.
  const auto hex = [](std::string_view bytes) { return bytes.empty() ? std::string("-") : Hex(bytes); };
  std::string text;
  // Both roots are removed before any key is added, so nothing from an earlier run survives the
  // import.
  for (const char* root : kRegistryRoots) text += std::string("-") + root + "\n";
  for (const auto& [folded, key] : pending_->keys) {
    if (key.path.empty() || !UnderRegistryRoots(key.path)) continue;
    text += "+" + key.path + "\n";
    for (const auto& value : key.values) {
      text += "=" + hex(value.name) + " " + std::to_string(value.kind) + " " + hex(value.data) + "\n";
    }
  }
  const fs::path file = scratch_ / "registry.set";
  WriteFile(file, text);
  const Outcome outcome = Wine({target_.regset.string(), WindowsPath(file)});
  if (outcome.exitCode != 0) {
    throw std::runtime_error("regset failed (" + std::to_string(outcome.exitCode) + "): " + outcome.errorOutput);
  }
  imported_ = std::move(pending_);
  // Moving from an optional leaves it engaged, so without this reset the next call would import
  // again. A failed import throws earlier and leaves the keys pending.
  pending_.reset();
}

// A native store file that does not exist counts as an empty store, while one that cannot be
// parsed gives no value. Under Wine a failed dump throws instead.
std::optional<platform::regfile::Store> Install::RegistryKeys() const {
  platform::regfile::Store store;
  if (target_.windows) {
    ImportPending();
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
  return ValuesOf(*keys);
}

std::optional<std::map<std::string, platform::regfile::Value>> Install::RegistryAsSet() const {
  // As long as the registry is not flagged as changed, the last imported keys answer for it, which
  // saves starting Wine for a dump.
  if (!target_.windows || registryChanged_) return Registry();
  ImportPending();
  return ValuesOf(imported_.value_or(platform::regfile::Store{}));
}

Snapshot TakeSnapshot(const fs::path& folder) {
  Snapshot snapshot;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    struct stat st {};
    // lstat describes a link itself rather than its target. An entry that vanished since it was
    // listed is skipped.
    if (::lstat(item.path().c_str(), &st) != 0) continue;
    Entry entry;
    entry.mode = st.st_mode & 07777;
    if (S_ISREG(st.st_mode)) {
      entry.kind = 'f';
      entry.modified = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
      auto bytes = ReadFile(item.path()).value_or("(unreadable)");
      // Contents above 1 MiB are replaced by their size and hash, which still reveals a change
      // without keeping the bytes. Exactly 1048576 bytes are kept whole.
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

// The first pass finds removed and changed entries, the second those that are new. Equal snapshots
// give an empty string.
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

namespace {
// glibc finds the locale made here through LOCPATH.
std::string MadeLocale(Install& install, const std::string& name) {
  // Every locale of an install goes into this one folder, so when InLocales makes two, setting
  // LOCPATH again does not hide the first.
  const fs::path folder = install.root() / "locales";
  fs::create_directories(folder);
  const std::string locale = name + ".UTF-8";
  const Outcome made =
      RunProcess({"localedef", "-i", name, "-f", "UTF-8", (folder / locale).string()}, {}, {}, std::chrono::seconds(120));
  if (made.exitCode != 0) {
    throw std::runtime_error("localedef cannot make " + locale + " (tools/setup installs its sources, the "
                             "locales package): " + made.errorOutput);
  }
  install.SetEnvironment("LOCPATH", folder.string());
  return locale;
}
}  // namespace

void InLocale(Install& install, const std::string& name) {
  install.SetEnvironment("VELTRIX_WINE_LOCALE", MadeLocale(install, name));
}

void InLocales(Install& install, const std::string& user, const std::string& system) {
  install.SetEnvironment("VELTRIX_WINE_USER_LOCALE", MadeLocale(install, user));
  install.SetEnvironment("VELTRIX_WINE_LOCALE", MadeLocale(install, system));
}

}  // namespace veltrix::e2e

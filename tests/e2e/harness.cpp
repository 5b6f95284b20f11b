#include "tests/e2e/harness.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace veltrix::e2e {

std::vector<Target> Targets() {
  std::vector<Target> targets;
  targets.push_back({"native", false, VELTRIX_NATIVE_LAUNCHER, VELTRIX_NATIVE_STANDIN, {}});
  const fs::path windows = VELTRIX_WINDOWS_BUILD;
  targets.push_back({"windows", true, windows / "veltrix.exe", windows / "tests/standin/standin_javaw.exe",
                     windows / "tests/standin/runexact.exe"});
  return targets;
}

std::optional<Target> FindTarget(std::string_view name) {
  // VELTRIX_E2E_TARGETS narrows the run, e.g. to "native" under the sanitizers.
  if (const char* only = std::getenv("VELTRIX_E2E_TARGETS")) {
    if (std::string_view(only).find(name) == std::string_view::npos) return std::nullopt;
  }
  for (const Target& target : Targets()) {
    if (target.name != name) continue;
    if (!fs::exists(target.launcher) || !fs::exists(target.standin)) return std::nullopt;
    if (target.windows && !fs::exists(target.runexact)) return std::nullopt;
    return target;
  }
  return std::nullopt;
}

Outcome RunProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                   const fs::path& cwd, std::chrono::seconds limit) {
  char errName[] = "/tmp/veltrix-e2e-stderr-XXXXXX";
  const int errFd = ::mkstemp(errName);
  if (errFd < 0) throw std::runtime_error("mkstemp failed");
  ::unlink(errName);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    ::dup2(errFd, 2);
    const int nul = ::open("/dev/null", O_RDWR);
    ::dup2(nul, 0);
    ::dup2(nul, 1);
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
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  Outcome outcome;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      outcome.timedOut = true;
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!outcome.timedOut) outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  ::lseek(errFd, 0, SEEK_SET);
  char buffer[4096];
  for (ssize_t n; (n = ::read(errFd, buffer, sizeof buffer)) > 0;) outcome.errorOutput.append(buffer, static_cast<std::size_t>(n));
  ::close(errFd);
  return outcome;
}

std::optional<std::string> ReadFile(const fs::path& path) {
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

Outcome Wine(const std::vector<std::string>& argv) {
  std::vector<std::string> full{VELTRIX_WINE_RUN};
  full.insert(full.end(), argv.begin(), argv.end());
  return RunProcess(full, {{"DISPLAY", ""}}, {}, std::chrono::seconds(120));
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
  std::error_code ignored;
  const std::string unlock = "chattr -R -i '" + root_.string() + "' 2>/dev/null";
  [[maybe_unused]] const int rc = std::system(unlock.c_str());
  fs::remove_all(root_, ignored);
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

Outcome Install::Launch(std::string_view commandText, const fs::path& cwd, std::chrono::seconds limit) {
  const fs::path launcher = folder_ / target_.launcher.filename();
  const fs::path record = scratch_ / "runtime.record";
  std::map<std::string, std::string> env{{"XDG_CONFIG_HOME", ConfigHome().string()}, {"DISPLAY", ""}};
  std::vector<std::string> argv;
  if (target_.windows) {
    env["VELTRIX_STANDIN_RECORD"] = WindowsPath(record);
    argv = {VELTRIX_WINE_RUN, target_.runexact.string(), WindowsPath(launcher), Hex(commandText)};
  } else {
    env["VELTRIX_STANDIN_RECORD"] = record.string();
    argv = {launcher.string()};
    // The POSIX stand-in joins its arguments with blanks: one argument is the exact text.
    if (!commandText.empty()) argv.emplace_back(commandText);
  }
  return RunProcess(argv, env, cwd.empty() ? scratch_ : cwd, limit);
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

}  // namespace veltrix::e2e

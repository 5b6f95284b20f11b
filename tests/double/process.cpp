#include "platform/process.h"

#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/error.h"
#include "tests/double/host_path.h"

extern char** environ;

namespace veltrix::platform {

namespace {
std::string ExecutablePath() {
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) ThrowSystemError(errno, "Cannot find the executable", "/proc/self/exe");
    // readlink cuts a long target silently and adds no NUL, so a full buffer may hold only part of
    // the path: try again with twice the room.
    if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(n));
    buffer.resize(buffer.size() * 2);
  }
}
}  // namespace

std::string InstallFolder() {
  const std::string exe = ExecutablePath();
  const auto slash = exe.rfind('/');
  // For "/app" the part before the slash is empty, so the root is named outright.
  if (slash == 0) return "/";
  return FromHostPath(exe.substr(0, slash));
}

std::string ExeName() {
  const std::string exe = FromHostPath(ExecutablePath());
  std::string name = exe.substr(exe.rfind('/') + 1);
  const auto dot = name.rfind('.');
  // Only the last suffix goes: "a.b.exe" gives "a.b", and ".app" stays whole.
  if (dot != std::string::npos && dot != 0) name.resize(dot);
  return name;
}

void SetWorkingDirectory(std::string_view path) {
  if (::chdir(HostPath(path).c_str()) != 0) ThrowSystemError(errno, "Cannot change to the folder", path);
}

// The system starts only a regular file: a folder or a device is refused
// (EACCES), as the Windows layer refuses it.
void ShellOpen(std::string_view file, std::string_view parameters, std::string_view directory) {
  const std::string program = HostPath(file);
  std::vector<std::string> words{program};
  std::string word;
  for (char c : parameters) {
    if (c == ' ') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string dir = HostPath(directory);
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) ThrowSystemError(rc, "Cannot start", file);
}

void ShowFailureBox(std::string_view message, std::string_view title) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(title.size()), title.data(),
               static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
}

void EndProcess(int exitCode) { std::exit(exitCode); }

}  // namespace veltrix::platform

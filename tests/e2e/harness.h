#pragma once
// End-to-end runs of the real launcher as a process, natively or under Wine,
// in a temporary install folder with our stand-in runtime in place.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "environment/install_layout.h"
#include "tests/double/reg_file.h"

namespace veltrix::platform::regfile {
// For failure messages: the kind by name and the data decoded (text kinds
// from UTF-16LE, their NULs shown), not the bytes of the structure.
void PrintTo(const Value& value, std::ostream* out);
}  // namespace veltrix::platform::regfile

namespace veltrix::e2e {

namespace fs = std::filesystem;

// A relative Windows path as this host's file system names it.
inline fs::path HostPath(std::string_view relative) {
  std::string path(relative);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return fs::path(path);
}

struct Target {
  std::string name;     // "native" or "windows"
  bool windows = false;
  fs::path launcher;    // the built launcher
  fs::path standin;     // the stand-in runtime
  fs::path runexact;    // Windows only: starts a program with an exact command line
  fs::path holdopen;    // Windows only: holds a file open without sharing, or as the editor does
  fs::path regdump;     // Windows only: writes registry keys out exactly
  fs::path regdeny;     // Windows only: makes a registry key one nobody may open
  fs::path regset;      // Windows only: sets registry keys exactly
  fs::path resave;      // Windows only: saves a file by deleting it and creating it again, or in place
};

// The targets this run covers: "native" and "windows", unless the command
// narrows it with VELTRIX_E2E_TARGETS (to "native" under the sanitizers).
std::vector<std::string> TargetNames();
// Those of them a suite of Windows cases runs on.
std::vector<std::string> WindowsTargetNames();
// The programs of a target. Throws, saying what is missing, when its build is
// not there: a run that covers a target fails without it.
Target FindTarget(std::string_view name);

struct Outcome {
  int exitCode = -1;
  bool timedOut = false;     // the program itself outlived the time limit
  bool leftRunning = false;  // it ended, but what it started outlived the limit
  std::string errorOutput;  // standard error (the double's message box)
  std::string output;       // standard output
};

using Environment = std::map<std::string, std::string>;  // an empty value unsets

// A program started in a process group of its own; the group is killed when
// the object goes while the program still runs.
class Process {
 public:
  Process(const std::vector<std::string>& argv, const Environment& env, const fs::path& cwd);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool Running();
  // Sends the signal to the program itself.
  void Signal(int signal);
  // Kills the program and all it started, also what Wine started in a
  // session of its own (found by the mark), and waits until none is left.
  void Kill();
  // Sends it to everything the program runs (its process group): under Wine
  // the launcher is a process of its own below the program started.
  void SignalGroup(int signal);
  // Waits for the end of the program and of everything it started (its
  // process group), killing the group after the time limit.
  Outcome Wait(std::chrono::milliseconds limit);

 private:
  bool GroupEnded();
  int pid_ = -1;
  int errFd_ = -1;
  int outFd_ = -1;
  bool ended_ = false;
  int status_ = 0;
  std::string mark_;         // in the environment of all it starts
  // Adds what now carries the mark to marked_; whether any such runs.
  bool FindMarked();
  std::vector<int> marked_;  // what was seen carrying it
};

// Runs a program with arguments, environment additions and a working folder,
// killing it after the time limit.
Outcome RunProcess(const std::vector<std::string>& argv, const Environment& env, const fs::path& cwd,
                   std::chrono::milliseconds limit);

// A temporary install folder holding the launcher and the stand-in runtime.
class Install {
 public:
  explicit Install(const Target& target, bool withRuntime = true, std::string_view folderName = "Veltrix");
  ~Install();
  Install(const Install&) = delete;
  Install& operator=(const Install&) = delete;

  const Target& target() const { return target_; }
  const fs::path& folder() const { return folder_; }  // host path
  const fs::path& scratch() const { return scratch_; }  // outside the install folder
  // The path as the launcher sees it (Z:\... under Wine).
  std::string LauncherPath(const fs::path& hostPath) const;

  // Environment of this install's runs, beyond the defaults (no display, the
  // per-user store below scratch(), the stand-in's record).
  void SetEnvironment(const std::string& name, const std::string& value) { env_[name] = value; }

  // Runs the launcher by another name for it (as its own system names it:
  // a link, a drive root), behind an optional wrapper command.
  void LaunchAs(std::string launcherPath, std::vector<std::string> wrapper = {}) {
    launchAs_ = std::move(launcherPath);
    wrapper_ = std::move(wrapper);
  }
  // Runs when the install goes, before its folders are removed.
  void AtCleanup(std::function<void()> step) { cleanups_.push_back(std::move(step)); }
  // Windows: keeps the prefix's wineserver running until the install goes.
  // What only the running server holds (the access list of a registry key)
  // is lost when it ends, which it does a few seconds after its last program.
  void KeepWineServer();
  // Sets a Linux file flag on a path below root() until the install goes:
  // 'i' (a folder then takes no new file, a file no change, even for root and
  // under Wine) or 'a' (append only). Throws when the flag does not take.
  void Lock(const fs::path& path, char flag = 'i');
  // The folder that holds this install's folder and scratch().
  const fs::path& root() const { return root_; }

  // Runs the launcher with this exact text after its name.
  Outcome Launch(std::string_view commandText, const fs::path& cwd = {},
                 std::chrono::milliseconds limit = std::chrono::seconds(60));
  // Starts it the same way without waiting.
  std::unique_ptr<Process> Start(std::string_view commandText, const fs::path& cwd = {});
  // What the stand-in runtime recorded, waiting a while for it to appear.
  // After Launch everything the launcher started has ended: the record is
  // there or never will be, and no wait is needed.
  std::optional<std::string> RuntimeRecord(std::chrono::milliseconds wait = std::chrono::milliseconds(10000)) const;

  // A name below the install folder as the layout writes it (with "\\").
  fs::path Below(std::string_view relative) const { return folder_ / HostPath(relative); }
  fs::path HandOff() const { return Below(layout::kHandOff); }
  fs::path Configuration() const { return Below(layout::kConfiguration); }
  // Per-user settings of this install's runs: the POSIX store folder.
  fs::path ConfigHome() const { return scratch_ / "config"; }
  fs::path StoreFile() const { return ConfigHome() / "veltrix/HKEY_CURRENT_USER.reg"; }

  // The launcher's keys in the per-user registry of this install's runs:
  // below HKEY_CURRENT_USER\Software\Quorvane and \Software\POV-Ray.
  // Replaced by the store's keys (Windows: in the build's own prefix; POSIX:
  // the whole store file).
  void SetRegistry(const platform::regfile::Store& store);
  // The same, on Windows only once the next Start, Launch or read of the keys
  // comes, so that a case that sets its keys in steps starts Wine once for them.
  void SetRegistryBeforeRun(const platform::regfile::Store& store);
  // Windows: sets what SetRegistryBeforeRun left pending now, for a step that
  // works on the keys in place.
  void ImportPending() const;
  // Those keys as they are now; none when the POSIX store cannot be parsed.
  std::optional<platform::regfile::Store> RegistryKeys() const;
  // What those keys hold now: "<key path>\\<value name>" to kind and data,
  // and "<key path>\\" for a key that holds nothing. None when the POSIX
  // store cannot be parsed.
  std::optional<std::map<std::string, platform::regfile::Value>> Registry() const;
  // The same as the last SetRegistry left them, without starting Wine to
  // read them back, unless NoteRegistryChanged said that something else has
  // changed them since (POSIX: always read, which costs nothing).
  std::optional<std::map<std::string, platform::regfile::Value>> RegistryAsSet() const;
  void NoteRegistryChanged() { registryChanged_ = true; }

 private:
  Target target_;
  fs::path root_;
  fs::path folder_;
  fs::path scratch_;
  Environment env_;
  std::string launchAs_;
  std::vector<std::string> wrapper_;
  std::vector<std::function<void()>> cleanups_;
  mutable std::optional<platform::regfile::Store> pending_;   // Windows: still to be imported
  mutable std::optional<platform::regfile::Store> imported_;  // Windows: the last import
  bool registryChanged_ = false;
};

// What a folder tree holds: for each entry below it, its kind, permission
// bits, and for files their bytes and modification time.
struct Entry {
  char kind = '?';  // 'f' file, 'd' folder, 'l' link, 'o' other
  unsigned mode = 0;
  std::string bytes;  // files up to 1 MB; larger ones by length and a hash
  long long modified = 0;
  bool operator==(const Entry&) const = default;
};
using Snapshot = std::map<std::string, Entry>;
Snapshot TakeSnapshot(const fs::path& folder);
// The differences, one line each, for a failure message.
std::string Differences(const Snapshot& expected, const Snapshot& actual);

// That the stand-in runtime recorded a start in `folder` (as the launcher
// names it) with the editor's class path and main class.
void ExpectStartedIn(const Install& install, const std::string& folder, const std::string& record);

// The bytes of a regular file; none for anything else.
std::optional<std::string> ReadFile(const fs::path& path);
void WriteFile(const fs::path& path, std::string_view bytes);
std::string WindowsPath(const fs::path& hostPath);  // Z:\... for Wine

// Runs a command in the build's own Wine prefix (reg, for instance), with no
// display unless env gives one.
Outcome Wine(const std::vector<std::string>& argv, const Environment& env = {});
// The build's own Wine prefix, as tools/wine-run chooses it.
fs::path WinePrefix();
// Waits until the prefix's wineserver has ended, so the next Wine program
// starts a fresh session (one that takes up its DISPLAY).
void WaitForWineServer();

// Wine takes its ANSI code page and the user's display language from the
// locale: the runs of this install take the given one ("ja_JP": 932,
// Japanese), made in a folder of the install's own. Throws when it cannot be made.
void InLocale(Install& install, const std::string& name);
// The user's locale apart from the system's: Wine takes the display language
// and the user's regional format from `user`, the system's locale and the
// ANSI code page from `system`.
void InLocales(Install& install, const std::string& user, const std::string& system);

}  // namespace veltrix::e2e

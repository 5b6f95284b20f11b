// Bad input and faults, end to end on both targets: every case must end in
// bounded time with the expected exit code, hand-off, start of the runtime,
// and no other change in the install folder.

#include <fcntl.h>
#include <signal.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "tests/e2e/harness.h"
#include "tests/support/support.h"
#include "tests/support/text.h"

namespace veltrix::e2e {
namespace {

using namespace std::chrono_literals;

enum class Only { Both, Native, Windows };

// What a case leads to.
struct Expected {
  std::string commandText;
  int exitCode = 0;
  std::optional<std::string> handOff;  // the bytes of a.tmp; none: no such file
  bool started = true;
  std::string workingFolder;  // where the runtime starts; empty: the install folder
  bool privateRoot = false;   // run behind a mount namespace, whose setting up fails with exit 99
  // The start of the failure's report, after its title: the stand-in's
  // message box on standard error, and the Windows one's where no box can be
  // shown; empty: not looked at.
  std::string message;
  // The bytes of the configuration afterwards; none: exactly as it was.
  std::optional<std::string> configuration;
  std::string configurationFile = "lib/veltrix.cfg";  // below the install folder
  std::vector<std::string> removed;  // what the run removes below the install folder
  // "PATH" ends up holding the launcher's path; otherwise the registry and
  // the per-user store stay exactly as they were.
  bool recordsPath = true;
  std::shared_ptr<void> keepAlive;  // what must last until the run is over
  std::function<void(const Install&)> alsoHolds;  // further checks afterwards
};

Expected Starts(std::string commandText, std::optional<std::string> handOff = std::nullopt) {
  Expected expected;
  expected.commandText = std::move(commandText);
  expected.handOff = std::move(handOff);
  return expected;
}

// A failure before the environment is prepared.
Expected FailsAndStartsNothing(std::string commandText) {
  Expected expected = Starts(std::move(commandText));
  expected.exitCode = 1;
  expected.started = false;
  expected.recordsPath = false;
  return expected;
}

// A failure of the start request itself, once the environment is prepared.
Expected FailsToStart(Expected expected) {
  expected.exitCode = 1;
  expected.started = false;
  return expected;
}

Expected KeepsPath(Expected expected) {
  expected.recordsPath = false;
  return expected;
}

struct Case {
  std::string name;
  Only only = Only::Both;
  // Lays out what the case needs; answers the command text and the outcome.
  std::function<Expected(Install&)> arrange;
  bool withRuntime = true;
  std::string folderName = "Veltrix";
};

// The start of the report of a hand-off file that cannot be made.
std::string CannotCreateHandOff(const Install& install) {
  return "Cannot create \"" + install.LauncherPath(install.folder()) + "\\a.tmp\": ";
}

// A failed start's report, in the same words on both targets, up to the
// system's own reason: what could not be done, the likely cause, one thing
// to do, and the technical line.
std::string Report(const std::string& what, const std::string& cause, const std::string& next,
                   const std::string& technical) {
  return what + "\n\n" + (cause.empty() ? "" : cause + "\n\n") + next + "\n\n" + technical;
}
const std::string kCouldNotStart = "Veltrix could not start.";
std::string CouldNotOpen(const std::string& document) {
  return "Veltrix could not start, so \"" + document + "\" was not opened.";
}

std::string CannotStartRuntime(const Install& install) {
  return "Cannot start \"" + install.LauncherPath(install.folder()) + "\\lib\\jre\\bin\\javaw.exe\": ";
}
std::string RuntimeReport(const Install& install) {
  return Report(kCouldNotStart, "The Java runtime that comes with Veltrix is missing or damaged.",
                "Reinstall Veltrix to repair it.", CannotStartRuntime(install));
}
std::string UnwritableReport(const Install& install, const std::string& what, const std::string& technical) {
  const std::string folder = "\"" + install.LauncherPath(install.folder()) + "\"";
  return Report(what,
                "Veltrix needs to change files in the folder " + folder + ", but your user account is not allowed to.",
                "Install Veltrix for your user account with its installer. Or ask an administrator to give your user "
                "account permission to change files in that folder.",
                technical);
}
std::string DiskFullReport(const Install& install, const std::string& what, const std::string& technical) {
  return Report(what,
                "There is not enough free space on the drive that holds \"" + install.LauncherPath(install.folder()) +
                    "\".",
                "Free up space on that drive, then start Veltrix again.", technical);
}
std::string OtherReport(const std::string& what, const std::string& technical) {
  return Report(what, "", "Start Veltrix again. If it keeps failing, reinstall Veltrix.", technical);
}
std::string InUseReport(const std::string& name, const std::string& technical) {
  return Report(kCouldNotStart, "The file \"" + name + "\" is in use by another program.",
                "Close the program that is using \"" + name + "\", then start Veltrix again.", technical);
}
std::string DownloadReport(const std::string& file, const std::string& technical) {
  return Report(kCouldNotStart,
                "The file \"" + file + "\" is marked as downloaded from the internet. Windows may block it for this "
                "reason.",
                "Reinstall Veltrix with its installer. Or right-click \"" + file +
                    "\", select Properties, select Unblock, and then select OK.",
                technical);
}
std::string ConfigurationReport(const Install& install, const std::string& action) {
  return action + " \"" + install.LauncherPath(install.folder()) + "\\lib\\veltrix.cfg";
}

fs::path Document(const Install& install, const std::string& name, std::string_view bytes = "scene") {
  const fs::path path = install.scratch() / fs::u8path(name);
  WriteFile(path, bytes);
  return path;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

namespace regfile = platform::regfile;
constexpr std::uint32_t kNone = 0, kSz = 1, kExpandSz = 2, kBinary = 3, kDword = 4, kMultiSz = 7, kQword = 11;
const std::string kRendererKey(layout::kRendererKey);
const std::string kSettingsKey(layout::kSettingsKey);

// A text as the registry keeps it: UTF-16LE with its NUL.
std::string Sz(std::string_view text) { return test::Utf16z(text); }
std::string Dword(std::uint32_t n) {
  std::string bytes;
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>((n >> (8 * i)) & 0xFF);
  return bytes;
}

void SetValue(Install& install, const std::string& key, const std::string& name, std::uint32_t kind,
              std::string data) {
  regfile::Store store;
  regfile::SetValue(regfile::AddKey(store, key), name, kind, data);
  install.SetRegistryBeforeRun(store);
}

// The renderer's folder of these cases, as each target names folders.
std::string Home(const Install& install) { return install.target().windows ? "C:\\POV-Ray" : "/opt/POV-Ray"; }
std::string Renderer(const Install& install) { return Home(install) + "\\bin\\pvengine.exe"; }

constexpr std::string_view kStaleConfiguration = "editor.theme=dark\r\nD:\\old\\bin\\pvengine.exe\r\nrecent=\r\n";
// kStaleConfiguration with its renderer line pointed at `renderer`.
std::string Repointed(const std::string& renderer) {
  return "editor.theme=dark\r\n" + renderer + "\r\nrecent=\r\n\r\n";
}

// Bytes of no executable format in the runtime's place, marked as a program.
fs::path NoProgramRuntime(const Install& install) {
  const fs::path runtime = install.folder() / "lib/jre/bin/javaw.exe";
  WriteFile(runtime, std::string(4096, 'x'));
  fs::permissions(runtime, fs::perms(0755));
  return runtime;
}

// The 8.3 form of an existing path, as Wine's own winepath gives it.
std::string ShortForm(const std::string& path) {
  const Outcome outcome = Wine({"winepath", "-s", path});
  std::string text = outcome.output;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (outcome.exitCode != 0 || text.empty() || text == path) {
    throw std::runtime_error("winepath gives no 8.3 form of " + path + ": " + outcome.errorOutput);
  }
  return text;
}

// Home of this kind and data, and the stale configuration.
Expected WithHome(Install& install, std::uint32_t kind, std::string data,
                  std::optional<std::string> renderer) {
  SetValue(install, kRendererKey, "Home", kind, std::move(data));
  WriteFile(install.Configuration(), kStaleConfiguration);
  Expected expected = Starts("");
  if (renderer) expected.configuration = Repointed(*renderer);
  return expected;
}

// A good Home and a stale configuration at `file` below the install folder,
// which the run points at the renderer.
Expected Repointing(Install& install, Expected expected, const std::string& file = "lib/veltrix.cfg") {
  SetValue(install, kRendererKey, "Home", kSz, Sz(Home(install)));
  WriteFile(install.folder() / file, kStaleConfiguration);
  expected.configuration = Repointed(Renderer(install));
  expected.configurationFile = file;
  return expected;
}

// A good Home, and this configuration.
Expected WithConfiguration(Install& install, std::string_view bytes) {
  SetValue(install, kRendererKey, "Home", kSz, Sz(Home(install)));
  WriteFile(install.Configuration(), bytes);
  return Starts("");
}

// Windows: a key that nobody may open, for the run.
void DenyOpening(Install& install, const std::string& key) {
  const std::string regdeny = install.target().regdeny.string();
  install.AtCleanup([regdeny, key] { Wine({regdeny, "unlock", key}); });
  // The access list lives in the running server only.
  install.KeepWineServer();
  install.ImportPending();  // the keys in place first
  install.NoteRegistryChanged();
  if (Wine({regdeny, "lock", key}).exitCode != 0) throw std::runtime_error("cannot lock " + key);
}

// Windows: file attributes as the system's own tool sets them.
void Attributes(const fs::path& file, const std::string& flags) {
  Wine({"cmd", "/c", "attrib", flags, WindowsPath(file)});
}

// How another program holds a file for the run.
enum class Hold {
  Unshared,     // sharing nothing
  Locked,       // as a start stopped mid-rewrite in place: under the launchers' exclusive lock
  ByTheEditor,  // as the editor's runtime holds its configuration: to write, sharing reading and writing
};

std::shared_ptr<void> HeldOpen(const Install& install, const fs::path& file, Hold hold = Hold::Unshared) {
  struct Holder {
    fs::path release;
    std::unique_ptr<Process> process;
    ~Holder() {
      WriteFile(release, "");
      process->Wait(30s);
    }
  };
  auto holder = std::make_shared<Holder>();
  const fs::path ready = install.scratch() / "held";
  holder->release = install.scratch() / "release";
  std::vector<std::string> argv{VELTRIX_WINE_RUN, install.target().holdopen.string(), WindowsPath(file),
                                WindowsPath(ready), WindowsPath(holder->release)};
  if (hold == Hold::Locked) argv.emplace_back("locked");
  if (hold == Hold::ByTheEditor) argv.emplace_back("editor");
  holder->process = std::make_unique<Process>(argv, Environment{{"DISPLAY", ""}}, fs::path());
  for (int i = 0; i < 300 && !fs::exists(ready); ++i) std::this_thread::sleep_for(100ms);
  if (!fs::exists(ready)) throw std::runtime_error("the file could not be held open");
  return holder;
}

// Until `locker` holds its lock on `file`.
void WaitUntilLocked(const fs::path& file, Process& locker) {
  for (bool held = false; !held; std::this_thread::sleep_for(10ms)) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    held = fd >= 0 && ::flock(fd, LOCK_SH | LOCK_NB) != 0;
    if (fd >= 0) ::close(fd);
    if (!locker.Running()) throw std::runtime_error("flock ended before the run");
  }
}

// Native: the install folder becomes "/" of a private overlay root, so every
// write the launcher makes at "/" lands in the install folder.
Expected AtNativeRoot(Install& install, Expected expected) {
  const fs::path upper = install.folder();
  const fs::path work = install.root() / "overlay-work";
  const fs::path merged = install.root() / "overlay-root";
  fs::create_directories(work);
  fs::create_directories(merged);
  // /lib is a link to usr/lib on the host: the runtime goes where it resolves.
  fs::create_directories(upper / "usr/lib/jre/bin");
  fs::copy_file(install.target().standin, upper / "usr/lib/jre/bin/javaw.exe");
  const std::string script =
      "mount -t overlay overlay -o \"lowerdir=/,upperdir=$2,workdir=$3,volatile\" \"$1\" || exit 99\n"
      "mount --bind \"$4\" \"$1$4\" && mount -t proc proc \"$1/proc\" || exit 99\n"
      "root=$1 cwd=$4; shift 4\n"
      "exec chroot \"$root\" /bin/sh -c 'cd \"$0\" && exec \"$@\"' \"$cwd\" \"$@\"\n";
  install.LaunchAs("/" + install.target().launcher.filename().string(),
                   {"unshare", "--mount", "--fork", "sh", "-c", script, "sh", merged.string(), upper.string(),
                    work.string(), install.scratch().string()});
  expected.workingFolder = "/";
  expected.privateRoot = true;
  return expected;
}

// Windows: a drive letter of the prefix points at the install folder.
Expected AtDriveRoot(Install& install, Expected expected) {
  const fs::path drive = WinePrefix() / "dosdevices/v:";
  fs::remove(drive);
  fs::create_directory_symlink(install.folder(), drive);
  install.AtCleanup([drive] { fs::remove(drive); });
  install.LaunchAs("V:\\" + install.target().launcher.filename().string());
  expected.workingFolder = "V:\\";
  return expected;
}

// The hand-off's place taken by something else: the run hands the document
// off, if any, as a regular file of its own, and `outside` holds afterwards.
Expected HandOffTakenBy(std::function<void(const Install&)> outside, std::optional<std::string> doc) {
  Expected expected = doc ? Starts(Quoted(*doc), *doc + "\r\n") : Starts("");
  expected.alsoHolds = std::move(outside);
  return expected;
}

// a.tmp as a link to a read-only file outside the install folder, which must
// keep its bytes and its mode.
std::function<void(const Install&)> LinkedFile(Install& install) {
  const fs::path target = install.scratch() / "outside.dat";
  WriteFile(target, "not the launcher's\r\n");
  fs::permissions(target, fs::perms::owner_read | fs::perms::group_read);
  fs::create_symlink(target, install.HandOff());
  return [target](const Install&) {
    EXPECT_EQ(ReadFile(target), "not the launcher's\r\n");
    EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::group_read);
  };
}

unsigned Mode(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Native: the launcher runs behind this shell text, itself behind `wrapper`.
void Behind(Install& install, const std::string& script, std::vector<std::string> wrapper = {}) {
  wrapper.insert(wrapper.end(), {"sh", "-c", script + "\nexec \"$@\"", "sh"});
  install.LaunchAs(install.LauncherPath(install.folder() / install.target().launcher.filename()), wrapper);
}

// Native: for the run, the user's home in the password database is another
// one (a private mount over it): a folder whose .config leads to ConfigHome(),
// or, given `home`, that text itself (a password file of our own in place).
Expected WithPasswordHome(Install& install, Expected expected, const std::string& home = {}) {
  const passwd* user = ::getpwuid(::getuid());
  if (!user) throw std::runtime_error("no password entry");
  std::string mount;
  if (home.empty()) {
    const fs::path standIn = install.scratch() / "password-home";
    fs::create_directories(standIn);
    fs::create_directory_symlink(install.ConfigHome(), standIn / ".config");
    mount = "mount --bind '" + standIn.string() + "' '" + user->pw_dir + "'";
  } else {
    std::ifstream in("/etc/passwd");
    std::ostringstream out;
    const std::string entry = std::string(user->pw_name) + ":";
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with(entry)) {
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string field; std::getline(split, field, ':');) fields.push_back(field);
        fields.resize(7);
        fields[5] = home;
        line = fields[0];
        for (std::size_t i = 1; i < fields.size(); ++i) line += ":" + fields[i];
      }
      out << line << "\n";
    }
    const fs::path passwords = install.scratch() / "passwd";
    WriteFile(passwords, out.str());
    mount = "mount --bind '" + passwords.string() + "' /etc/passwd";
  }
  Behind(install, mount + " || exit 99", {"unshare", "--mount", "--fork"});
  expected.privateRoot = true;
  return expected;
}

// Native: the run's XDG_CONFIG_HOME and HOME ("" unsets). None of `strays`
// may appear in the folder the launcher is started from (its install folder
// is checked by every case).
Expected WithHomes(Install& install, Expected expected, const std::string& configHome, const std::string& home,
                   std::vector<std::string> strays) {
  install.SetEnvironment("XDG_CONFIG_HOME", configHome);
  install.SetEnvironment("HOME", home);
  expected.alsoHolds = [strays](const Install& install) {
    for (const std::string& name : strays) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(install.scratch() / name))) << name;
    }
  };
  return expected;
}

// Native: a first start under this umask leaves the store's folder and
// files the user's alone.
Expected StoreMadeUnderUmask(Install& install, const std::string& umask) {
  Behind(install, "umask " + umask);
  Expected expected = Starts("");
  expected.alsoHolds = [](const Install& install) {
    EXPECT_EQ(Mode(install.StoreFile().parent_path()), 0700u);
    EXPECT_EQ(Mode(install.StoreFile()), 0600u);
    EXPECT_EQ(Mode(install.StoreFile().string() + ".lock"), 0600u);
  };
  return expected;
}

// A text as a "..." of the store's file.
std::string Escaped(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    if (c == '\\' || c == '"') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// The double's store with Home among 4 MB of other programs' values.
std::string LargeStore(const std::string& home) {
  std::string text = "Windows Registry Editor Version 5.00\r\n\r\n";
  for (int key = 0; text.size() < 4'000'000; ++key) {
    if (key == 1000) {
      text += "[HKEY_CURRENT_USER\\Software\\POV-Ray\\CurrentVersion\\Windows]\r\n\"Home\"=\"" + Escaped(home) +
              "\"\r\n\r\n";
    }
    const std::string number = std::to_string(1000000 + key);
    text += "[HKEY_CURRENT_USER\\Software\\Other\\Key" + number + "]\r\n";
    for (int value = 0; value < 20; ++value) {
      text += "\"Value" + std::to_string(value) + "\"=\"a text value of another program, " + number + "\"\r\n";
    }
    text += "\r\n";
  }
  return text;
}

// Native: the run's address space, where it can be limited: the sanitizers
// reserve far more than any limit leaves, so there the run has none.
bool LimitAddressSpace(Install& install, int kib) {
  if (!VELTRIX_ADDRESS_SPACE_LIMITS) return false;
  Behind(install, "ulimit -v " + std::to_string(kib));
  return true;
}

// Six levels of 50 characters each: deeper than MAX_PATH on its own.
std::string DeepFolder() {
  std::string folder = "Veltrix";
  for (char c = 'a'; c < 'g'; ++c) folder += "/" + std::string(50, c);
  return folder;
}

std::string Brief(const std::optional<std::string>& text);

void Shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// A file system of its own at `folder`, for the run.
void MountTmpfs(Install& install, const fs::path& folder, const std::string& size) {
  fs::create_directories(folder);
  Shell("mount -t tmpfs -o size=" + size + " veltrix-e2e '" + folder.string() + "'");
  install.AtCleanup([folder] { Shell("umount -l '" + folder.string() + "'"); });
}

// The install folder on a file system of its own that has no room left.
void InstallOnAFullVolume(Install& install) {
  const fs::path saved = install.scratch() / "install";
  fs::copy(install.folder(), saved, fs::copy_options::recursive);
  MountTmpfs(install, install.folder(), "16m");
  fs::copy(saved, install.folder(), fs::copy_options::recursive);
  fs::remove_all(saved);
  Shell("dd if=/dev/zero of='" + (install.folder() / "filler").string() + "' bs=4096 2>/dev/null || true");
}

void BindMount(Install& install, const fs::path& from, const fs::path& onto) {
  Shell("mount --bind '" + from.string() + "' '" + onto.string() + "'");
  install.AtCleanup([onto] { Shell("umount -l '" + onto.string() + "'"); });
}

// The new configuration has the old one's permission bits, whatever the umask.
Expected ModeKeptUnder(Install& install, const std::string& umask, unsigned mode) {
  Expected expected = Repointing(install, Starts(""));
  fs::permissions(install.Configuration(), static_cast<fs::perms>(mode));
  Behind(install, "umask " + umask);
  expected.alsoHolds = [mode](const Install& install) { EXPECT_EQ(Mode(install.Configuration()), mode); };
  return expected;
}

// The names of what starts ended part-way left beside the configuration.
std::vector<std::string> Leftovers(const Install& install) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(install.Configuration().parent_path())) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("veltrix.cfg.") && name.ends_with(".tmp")) names.push_back("lib/" + name);
  }
  return names;
}

// A configuration of 100 MB (or `size`) with its renderer line near the end.
std::string Large(const std::string& renderer, std::size_t size = 100'000'000) {
  std::string head;
  while (head.size() < size) head += "editor.setting=a value carried over as it stands, byte for byte\r\n";
  return head + renderer + "\r\nlast\r\n";
}

// How long one start takes to rewrite `stale`: the moments of the kills are
// spread over it.
std::chrono::steady_clock::duration TimedRewrite(Install& install, const std::string& stale) {
  WithConfiguration(install, stale);
  const auto began = std::chrono::steady_clock::now();
  if (install.Launch("").exitCode != 0) throw std::runtime_error("the timing run failed");
  return std::chrono::steady_clock::now() - began;
}

// Starts on a large stale configuration, each ended by `signal` at another
// moment of its rewrite: each leaves the old or the new text, never a mix.
// On Windows nothing is left beside it (the new file's delete is pending
// until it is moved); the double's named new file goes with the next start.
Expected EndedPartWay(Install& install, int signal) {
  const std::string stale = Large("D:\\old\\bin\\pvengine.exe");
  const std::string synced = Large(Renderer(install)) + "\r\n";
  const auto whole = TimedRewrite(install, stale);
  constexpr int kMoments = 6;
  for (int i = 1; i <= kMoments; ++i) {
    WriteFile(install.Configuration(), stale);
    auto run = install.Start("");
    std::this_thread::sleep_for(whole * i / (kMoments + 1));
    if (signal == SIGKILL) {
      run->Kill();
      // Wine's server closes a killed program's handles (and so removes its
      // pending-delete temporary) after the process is gone, as Windows does
      // before it: wait for that, not longer. A temporary that stays is a fault.
      if (install.target().windows) test::WaitFor([&] { return Leftovers(install).empty(); }, 10s, 20ms);
    } else {
      run->Signal(signal);
      run->Wait(30s);
    }
    const auto text = ReadFile(install.Configuration());
    EXPECT_TRUE(text == stale || text == synced) << "torn at moment " << i << ": " << Brief(text);
    if (install.target().windows) {
      EXPECT_EQ(Leftovers(install), std::vector<std::string>{}) << "moment " << i;
    }
  }
  WriteFile(install.Configuration(), stale);
  // What a start of an older build left goes with the next start.
  WriteFile(install.Configuration().parent_path() / "veltrix.cfg.7ffffff0-0.tmp", "left part-way");
  Expected expected = Starts("");
  expected.configuration = synced;
  expected.removed = Leftovers(install);
  return expected;
}

// An editor still running from an earlier start saves the configuration
// while a start rewrites it, by moving a file of its own over it or by
// writing it in place: what it saved stays, its renderer line brought up to
// date, never replaced by the start's text of the old version nor torn into a
// mix of both. The start is stopped once its new file stands beside the
// configuration, the editor saves, and the start goes on.
Expected SavedByTheEditorDuringARewrite(Install& install) {
  const fs::path config = install.Configuration();
  const std::string stale = Large("D:\\old\\bin\\pvengine.exe");
  const std::string recent = "recent=C:\\scenes\\two.pov\r\n";
  const std::string synced = Large(Renderer(install)) + "\r\n";
  WithConfiguration(install, stale);
  for (const bool byMove : {true, false}) {
    SCOPED_TRACE(byMove ? "saved by a move" : "saved in place");
    bool caught = false;
    for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
      WriteFile(config, stale);
      auto run = install.Start("");
      const auto deadline = std::chrono::steady_clock::now() + 60s;
      while (Leftovers(install).empty() && run->Running() && std::chrono::steady_clock::now() < deadline) {
      }
      run->SignalGroup(SIGSTOP);
      // Caught in time when its text is not in place yet.
      caught = !Leftovers(install).empty() && ReadFile(config) == stale;
      if (caught && byMove) {
        WriteFile(config.parent_path() / "saving.cfg", recent + stale);
        fs::rename(config.parent_path() / "saving.cfg", config);
      } else if (caught) {
        WriteFile(config, recent + stale);
      }
      run->SignalGroup(SIGCONT);
      const Outcome outcome = run->Wait(60s);
      EXPECT_EQ(outcome.exitCode, 0) << outcome.errorOutput;
      if (!caught) continue;
      const auto text = ReadFile(config);
      EXPECT_TRUE(text == recent + synced) << "the save was lost: " << Brief(text);
      EXPECT_EQ(Leftovers(install), std::vector<std::string>{});
    }
    EXPECT_TRUE(caught) << "every start had put its text in place before it could be stopped";
  }
  WriteFile(config, stale);
  fs::remove(install.scratch() / "runtime.record");
  Expected expected = Starts("");
  expected.configuration = synced;
  return expected;
}

// Whether any process has `file` open: the launcher, or under Wine the
// server, which holds the file of every handle its programs have.
bool HeldOpenByAnyone(const fs::path& file) {
  const fs::path target = fs::canonical(file);
  for (const auto& process : fs::directory_iterator("/proc")) {
    const std::string pid = process.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code gone;  // the process ended meanwhile, or is not ours to look into
    for (fs::directory_iterator fd(process.path() / "fd", gone), end; !gone && fd != end; fd.increment(gone)) {
      std::error_code unreadable;
      if (fs::read_symlink(fd->path(), unreadable) == target) return true;
    }
  }
  return false;
}

enum class Save { Saved, Refused, Lost };

// An editor saves `text` by deleting the configuration and creating it again:
// under Wine a Windows program that does so, natively the same calls.
Save DeleteAndCreate(Install& install, const std::string& text) {
  const fs::path config = install.Configuration();
  if (!install.target().windows) {
    fs::remove(config);
    WriteFile(config, text);
    return Save::Saved;
  }
  const fs::path bytes = install.scratch() / "saving.cfg";
  WriteFile(bytes, text);
  const Outcome outcome = Wine({install.target().resave.string(), WindowsPath(config), WindowsPath(bytes)});
  if (outcome.exitCode != 0 && outcome.exitCode != 1 && outcome.exitCode != 2) {
    throw std::runtime_error("the editor's save did not run: " + outcome.output + outcome.errorOutput);
  }
  return outcome.exitCode == 0 ? Save::Saved : outcome.exitCode == 1 ? Save::Refused : Save::Lost;
}

// An editor still running from an earlier start saves the configuration (of
// about `size` bytes) by deleting it and creating it again while a start
// holds it. A delete taken then stays pending while the start holds the file,
// and so does the name (the delete rules of Windows before 10, of FAT and
// network shares, and Wine's): the create is refused, or under Wine opens the
// doomed file, and the configuration goes once the start lets go. Its delete
// is refused instead, and the start's text stands; taken at a moment the
// start holds nothing, the save stands and is decided on again. The start is
// stopped once its new file stands beside the configuration, the editor
// saves, and the start goes on, until one is caught still holding the file;
// natively the delete and the create always go through.
Expected DeletedAndCreatedByTheEditorDuringARewrite(Install& install, std::size_t size) {
  const fs::path config = install.Configuration();
  const std::string stale = Large("D:\\old\\bin\\pvengine.exe", size);
  const std::string recent = "recent=C:\\scenes\\two.pov\r\n";
  const std::string synced = Large(Renderer(install), size) + "\r\n";
  // Wine's server must not stop with the start: the editor needs it.
  install.KeepWineServer();
  WithConfiguration(install, stale);
  int held = 0;
  for (int attempt = 0; attempt < 10 && held == 0; ++attempt) {
    WriteFile(config, stale);
    auto run = install.Start("");
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (Leftovers(install).empty() && run->Running() && std::chrono::steady_clock::now() < deadline) {
    }
    run->SignalGroup(SIGSTOP);
    const bool caught = !Leftovers(install).empty() && ReadFile(config) == stale;
    const bool holding = caught && HeldOpenByAnyone(config);
    const std::optional<Save> save = caught ? std::optional(DeleteAndCreate(install, recent + stale)) : std::nullopt;
    run->SignalGroup(SIGCONT);
    const Outcome outcome = run->Wait(60s);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.errorOutput;
    if (!save) continue;
    SCOPED_TRACE(holding ? "saved while the start held the file" : "saved while the start held nothing");
    held += holding;
    const auto text = ReadFile(config);
    EXPECT_TRUE(text.has_value()) << "the configuration is gone";
    EXPECT_NE(*save, Save::Lost) << "deleted, and the name still taken";
    if (*save == Save::Refused) {
      EXPECT_TRUE(holding) << "a delete refused while no one held the file";
      EXPECT_TRUE(text == synced) << Brief(text);
    } else {
      EXPECT_FALSE(holding && install.target().windows) << "a delete taken while the start held the file";
      EXPECT_TRUE(text == recent + synced) << "the save was lost: " << Brief(text);
    }
    EXPECT_EQ(Leftovers(install), std::vector<std::string>{});
  }
  EXPECT_GT(held, 0) << "no start could be stopped while it held the configuration";
  WriteFile(config, stale);
  fs::remove(install.scratch() / "saving.cfg");
  fs::remove(install.scratch() / "runtime.record");
  Expected expected = Starts("");
  expected.configuration = synced;
  return expected;
}

// Native: a start of this install's launcher with a per-user store of its
// own whose Home is `home` (none: empty), behind `wrapper`, recording its
// runtime apart.
std::unique_ptr<Process> StartWithHome(const Install& install, const std::string& home,
                                       std::vector<std::string> wrapper = {}, const Environment& more = {}) {
  const fs::path configHome = install.scratch() / ("config-" + std::to_string(std::hash<std::string>{}(home)));
  fs::create_directories(configHome);
  if (!home.empty() && !fs::exists(configHome / "veltrix")) {
    regfile::Store store;
    regfile::SetValue(regfile::AddKey(store, kRendererKey), "Home", kSz, Sz(home));
    WriteFile(configHome / "veltrix/HKEY_CURRENT_USER.reg", regfile::WriteStore(store));
  }
  wrapper.push_back((install.folder() / install.target().launcher.filename()).string());
  Environment env{{"XDG_CONFIG_HOME", configHome.string()},
                  {"DISPLAY", ""},
                  {"VELTRIX_STANDIN_RECORD", (install.scratch() / "other.record").string()}};
  env.insert(more.begin(), more.end());
  return std::make_unique<Process>(wrapper, env, install.scratch());
}

// The configuration of these rows: large, its renderer line first, so that
// the first bytes change as soon as a rewrite in place begins.
std::string RendererFirst(const std::string& renderer, std::size_t size = 64'000'000) {
  std::string text = renderer + "\r\n";
  while (text.size() < size) text += "editor.setting=a value carried over as it stands, byte for byte\r\n";
  return text;
}

// A stale configuration mounted in its place from outside: it can only be
// rewritten in place. Answers its text as each Home's start leaves it.
struct InPlace {
  std::string stale;
  std::map<std::string, std::string> synced;  // by Home
};
InPlace BoundInPlace(Install& install, const std::vector<std::string>& homes, std::size_t size = 64'000'000) {
  InPlace texts{RendererFirst("D:\\old\\bin\\pvengine.exe", size), {}};
  for (const std::string& home : homes) texts.synced[home] = RendererFirst(home + "\\bin\\pvengine.exe", size) + "\r\n";
  SetValue(install, kRendererKey, "Home", kSz, Sz(homes.front()));
  const fs::path bound = install.scratch() / "bound.cfg";
  WriteFile(bound, texts.stale);
  WriteFile(install.Configuration(), texts.stale);
  BindMount(install, bound, install.Configuration());
  return texts;
}

// Waits until the first bytes of `file` are no longer those of `text`: a
// rewrite in place has begun. False when the run ended first.
bool OverwriteBegun(const fs::path& file, std::string_view text, Process& run) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + file.string());
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  char head[16];
  for (std::size_t polls = 0;; ++polls) {
    if (::pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) &&
        std::string_view(head, sizeof head) != text.substr(0, sizeof head)) {
      break;
    }
    if ((polls % 256 == 0 && !run.Running()) || std::chrono::steady_clock::now() > deadline) {
      ::close(fd);
      return false;
    }
  }
  ::close(fd);
  return true;
}

// The editor saves the configuration as its runtime does (emptied and
// written through a handle of its own, sharing reading and writing) while a
// start rewrites it in place: the save is refused for sharing, nothing of it
// reaches the file, and the start's text stands whole; were the save let in,
// the start would go on writing its text after the editor's. The start is
// stopped once it has begun to overwrite the file, until one is caught still
// holding it.
Expected SavedInPlaceByTheEditorDuringARewriteInPlace(Install& install) {
  const fs::path config = install.Configuration();
  const std::string stale = RendererFirst("D:\\old\\bin\\pvengine.exe");
  const std::string synced = RendererFirst(Renderer(install)) + "\r\n";
  const fs::path bytes = install.scratch() / "saving.cfg";
  WriteFile(bytes, "recent=C:\\scenes\\two.pov\r\n" + std::string(kStaleConfiguration));
  // Wine's server must not stop with the start: the editor needs it.
  install.KeepWineServer();
  WithConfiguration(install, stale);
  install.Lock(config.parent_path());
  int held = 0;
  for (int attempt = 0; attempt < 5 && held == 0; ++attempt) {
    WriteFile(config, stale);
    auto run = install.Start("");
    const bool begun = OverwriteBegun(config, stale, *run);
    run->SignalGroup(SIGSTOP);
    const bool holding = begun && HeldOpenByAnyone(config);
    const std::optional<Outcome> save =
        holding ? std::optional(Wine({install.target().resave.string(), WindowsPath(config), WindowsPath(bytes), "inplace"}))
                : std::nullopt;
    run->SignalGroup(SIGCONT);
    const Outcome outcome = run->Wait(60s);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.errorOutput;
    if (!save) continue;
    ++held;
    EXPECT_EQ(save->exitCode, 1) << "the editor's save was let in: " << save->output;
    EXPECT_NE(save->output.find("refused: 32"), std::string::npos) << save->output;
    EXPECT_TRUE(ReadFile(config) == synced) << "the start's text is not whole: " << Brief(ReadFile(config));
  }
  EXPECT_GT(held, 0) << "no start could be stopped while it rewrote the configuration";
  WriteFile(config, stale);
  fs::remove(install.scratch() / "runtime.record");
  Expected expected = Starts("");
  expected.configuration = synced;
  return expected;
}

// The three paragraphs of a message before its technical line.
struct Paragraphs {
  std::string what, cause, next;
};

const Paragraphs kGermanRuntimeMissing{"Veltrix konnte nicht gestartet werden.",
                                       "Die Java-Laufzeitumgebung, die zu Veltrix gehört, fehlt oder ist beschädigt.",
                                       "Installieren Sie Veltrix neu, um das Problem zu beheben."};
const Paragraphs kFrenchRuntimeMissing{"Veltrix n'a pas pu démarrer.",
                                       "Le runtime Java fourni avec Veltrix est manquant ou endommagé.",
                                       "Réinstallez Veltrix pour le réparer."};

// The runtime missing, reported in the user's display language, which Wine
// takes from the locale.
Expected RuntimeMissingIn(Install& install, const std::string& locale, const Paragraphs& text) {
  InLocale(install, locale);
  Expected expected = FailsToStart(Starts(""));
  expected.message = Report(text.what, text.cause, text.next, CannotStartRuntime(install));
  return expected;
}

// An install folder this user may not change, reported in the user's
// language; `text` words it for the document and the folder.
Expected ReadOnlyInstallFolderIn(Install& install, const std::string& locale,
                                 Paragraphs (*text)(const std::string& doc, const std::string& folder)) {
  InLocale(install, locale);
  const std::string doc = install.LauncherPath(Document(install, "doc.dat"));
  install.Lock(install.folder());
  Expected expected = FailsAndStartsNothing(Quoted(doc));
  const Paragraphs words = text(doc, install.LauncherPath(install.folder()));
  expected.message = Report(words.what, words.cause, words.next, CannotCreateHandOff(install));
  return expected;
}

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases{
      // Command text.
      {"Empty", Only::Both, [](Install&) { return Starts(""); }},
      {"OnlyBlanks", Only::Both, [](Install&) { return Starts("    "); }},
      {"OnlyDoubleQuotes", Only::Both, [](Install&) { return Starts("\"\"\"\"\"\""); }},
      {"ThirtyTwoThousandCharacters", Only::Both,
       [](Install&) { return Starts(std::string(32000, 'x')); }},
      {"ThirtyTwoThousandCharactersNamingADocument", Only::Both,
       [](Install& install) {
         // A path made long by "." steps still names the document.
         const fs::path doc = Document(install, "doc.dat");
         std::string text = install.LauncherPath(install.scratch());
         const std::string step = install.target().windows ? "\\." : "/.";
         while (text.size() < 32000 - 20) text += step;
         text += install.target().windows ? "\\doc.dat" : "/doc.dat";
         // POSIX resolves no path longer than PATH_MAX, so there it names nothing.
         if (!install.target().windows) return Starts(Quoted(text));
         return Starts(Quoted(text), text + "\r\n");
       }},
      {"PathWithALineFeed", Only::Both,
       [](Install& install) {
         const std::string doc = install.LauncherPath(Document(install, "doc.dat"));
         return Starts(Quoted(doc + "\n"));
       }},
      {"PathWithACarriageReturnBeforeTheName", Only::Both,
       [](Install& install) {
         Document(install, "doc.dat");
         return Starts(Quoted(install.LauncherPath(install.scratch()) + "\r\\doc.dat"));
       }},
      {"DocumentNamedWithALineFeed", Only::Native,
       [](Install& install) {
         // Such a name cannot go into a one-line hand-off as itself.
         return Starts(Quoted(Document(install, "two\nlines.dat").string()));
       }},
      {"InvalidUtf8", Only::Native,
       [](Install& install) {
         const fs::path doc = Document(install, "bad\xff\xfe name.dat");
         return Starts(Quoted(doc.string()), doc.string() + "\r\n");
       }},
      {"DevNull", Only::Native, [](Install&) { return Starts("/dev/null"); }},
      {"DevZero", Only::Native, [](Install&) { return Starts("/dev/zero"); }},
      {"Fifo", Only::Native,
       [](Install& install) {
         const fs::path fifo = install.scratch() / "fifo";
         ::mkfifo(fifo.c_str(), 0600);
         return Starts(fifo.string());
       }},
      {"Nul", Only::Windows, [](Install&) { return Starts("NUL"); }},
      {"Con", Only::Windows, [](Install&) { return Starts("CON"); }},
      {"Com1", Only::Windows, [](Install&) { return Starts("COM1"); }},
      {"DeviceNameWithAFolderAndExtension", Only::Windows,
       [](Install& install) { return Starts(install.LauncherPath(install.scratch()) + "\\nul.dat"); }},
      {"Pipe", Only::Windows, [](Install&) { return Starts("\\\\.\\pipe\\x"); }},
      {"Folder", Only::Both,
       [](Install& install) { return Starts(Quoted(install.LauncherPath(install.scratch()))); }},
      {"UncPath", Only::Windows, [](Install&) { return Starts("\\\\nosuchhost\\share\\doc.dat"); }},
      {"ExtendedLengthPath", Only::Windows,
       [](Install& install) {
         const std::string doc = "\\\\?\\" + install.LauncherPath(Document(install, "doc.dat"));
         return Starts(Quoted(doc), doc + "\r\n");
       }},
      {"PathOverTwoHundredSixtyCharacters", Only::Both,
       [](Install& install) {
         std::string name;
         for (char c = 'a'; c < 'g'; ++c) name += std::string(50, c) + "/";
         const std::string doc = install.LauncherPath(Document(install, name + "doc.dat"));
         return Starts(Quoted(doc), doc + "\r\n");
       }},

      // Install folder.
      {"ReadOnlyInstallFolderWithoutADocument", Only::Both,
       [](Install& install) {
         install.Lock(install.folder());
         return Starts("");
       }},
      {"ReadOnlyInstallFolderWithADocument", Only::Both,
       [](Install& install) {
         const std::string doc = install.LauncherPath(Document(install, "doc.dat"));
         install.Lock(install.folder());
         Expected expected = FailsAndStartsNothing(Quoted(doc));
         expected.message = UnwritableReport(install, CouldNotOpen(doc), CannotCreateHandOff(install));
         return expected;
       }},
      {"ReadOnlyInstallFolderWithAStaleHandOff", Only::Both,
       [](Install& install) {
         // The stale file cannot be removed, but it can be written over.
         WriteFile(install.HandOff(), "C:\\old.dat\r\n");
         const std::string doc = install.LauncherPath(Document(install, "doc.dat"));
         install.Lock(install.folder());
         return Starts(Quoted(doc), doc + "\r\n");
       }},
      {"HandOffIsAFolder", Only::Both,
       [](Install& install) {
         fs::create_directories(install.HandOff() / "inside");
         const std::string doc = install.LauncherPath(Document(install, "doc.dat"));
         Expected expected = FailsAndStartsNothing(Quoted(doc));
         // Windows refuses to open a folder as a file with access denied.
         expected.message = install.target().windows
                                ? UnwritableReport(install, CouldNotOpen(doc), CannotCreateHandOff(install))
                                : OtherReport(CouldNotOpen(doc), CannotCreateHandOff(install) + "Is a directory");
         return expected;
       }},
      {"HandOffOnAFullVolume", Only::Both,
       [](Install& install) {
         const std::string doc = install.LauncherPath(Document(install, "doc.dat"));
         InstallOnAFullVolume(install);
         Expected expected = FailsAndStartsNothing(Quoted(doc));
         expected.handOff = "";  // made, but nothing could be written into it
         expected.message = DiskFullReport(install, CouldNotOpen(doc), "Cannot write \"" +
                                                                          install.LauncherPath(install.folder()) +
                                                                          "\\a.tmp\": ");
         return expected;
       }},
      // A link or a FIFO in the hand-off's place goes as itself, never followed:
      // what it points to outside stays as it was, read-only included.
      {"HandOffIsALinkToAReadOnlyFileOutside", Only::Native,
       [](Install& install) {
         return HandOffTakenBy(LinkedFile(install), install.LauncherPath(Document(install, "doc.dat")));
       }},
      {"HandOffIsALinkToAReadOnlyFileOutsideWithoutADocument", Only::Native,
       [](Install& install) { return HandOffTakenBy(LinkedFile(install), std::nullopt); }},
      {"HandOffIsADanglingLink", Only::Native,
       [](Install& install) {
         const fs::path nowhere = install.scratch() / "nowhere.dat";
         fs::create_symlink(nowhere, install.HandOff());
         Expected expected = HandOffTakenBy({}, install.LauncherPath(Document(install, "doc.dat")));
         expected.alsoHolds = [nowhere](const Install&) { EXPECT_FALSE(fs::exists(fs::symlink_status(nowhere))); };
         return expected;
       }},
      {"HandOffIsALinkToAFolder", Only::Native,
       [](Install& install) {
         const fs::path folder = install.scratch() / "elsewhere";
         fs::create_directory(folder);
         fs::create_directory_symlink(folder, install.HandOff());
         Expected expected = HandOffTakenBy({}, install.LauncherPath(Document(install, "doc.dat")));
         expected.alsoHolds = [folder](const Install&) { EXPECT_TRUE(fs::is_empty(folder)); };
         return expected;
       }},
      {"HandOffIsAFifo", Only::Native,
       [](Install& install) {
         if (::mkfifo(install.HandOff().c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed");
         return HandOffTakenBy({}, install.LauncherPath(Document(install, "doc.dat")));
       }},
      {"InstallFolderIsTheRoot", Only::Native,
       [](Install& install) {
         const std::string doc = Document(install, "doc.dat").string();
         // "/lib" is a link to "usr/lib" on the host.
         return Repointing(install, AtNativeRoot(install, Starts(Quoted(doc), doc + "\r\n")), "usr/lib/veltrix.cfg");
       },
       /*withRuntime=*/false},
      {"InstallFolderIsADriveRoot", Only::Windows,
       [](Install& install) {
         const std::string doc = install.LauncherPath(Document(install, "doc.dat"));
         return Repointing(install, AtDriveRoot(install, Starts(Quoted(doc), doc + "\r\n")));
       }},
      {"InstallFolderReachedThroughALink", Only::Both,
       [](Install& install) {
         const fs::path link = install.root() / "link";
         fs::create_directory_symlink(install.folder(), link);
         const std::string exe = install.target().launcher.filename().string();
         install.LaunchAs(install.LauncherPath(link / exe));
         const std::string doc = install.LauncherPath(Document(install, "doc.dat"));
         // The native double finds its folder through the resolved executable.
         Expected expected = Starts(Quoted(doc), doc + "\r\n");
         expected.workingFolder = install.LauncherPath(install.target().windows ? link : install.folder());
         return Repointing(install, expected);
       }},
      {"InstallFolderWithBlanksAndNonAscii", Only::Both,
       [](Install& install) {
         const std::string doc = install.LauncherPath(Document(install, "doc one.dat"));
         return Repointing(install, Starts(Quoted(doc), doc + "\r\n"));
       },
       true, "Veltrix \xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xce\xa9"},
      // Named with a variable of the environment, which no shell may expand:
      // "%TEMP%" is its own 8.3 name, so the shell is handed the runtime by
      // its name relative to the folder; "Veltrix %TEMP%" by its 8.3 form.
      {"InstallFolderNamedWithAVariable", Only::Both,
       [](Install& install) {
         const std::string doc = install.LauncherPath(Document(install, "doc.dat"));
         return Repointing(install, Starts(Quoted(doc), doc + "\r\n"));
       },
       true, "%TEMP%"},
      {"InstallFolderNamedWithAVariableAndBlanks", Only::Both,
       [](Install&) { return Starts(""); }, true, "Veltrix %TEMP%"},
      {"RuntimeMissing", Only::Both,
       [](Install& install) {
         Expected expected = FailsToStart(Starts(""));
         expected.message = RuntimeReport(install);
         return expected;
       },
       /*withRuntime=*/false},
      {"RuntimeIsAFolder", Only::Both,
       [](Install& install) {
         fs::create_directories(install.folder() / "lib/jre/bin/javaw.exe");
         Expected expected = FailsToStart(Starts(""));
         expected.message = RuntimeReport(install);
         return expected;
       },
       /*withRuntime=*/false},
      {"RuntimeIsADevice", Only::Both,
       [](Install& install) {
         fs::create_directories(install.folder() / "lib/jre/bin");
         fs::create_symlink("/dev/null", install.folder() / "lib/jre/bin/javaw.exe");
         Expected expected = FailsToStart(Starts(""));
         // Wine cannot tell the attributes of a Linux device: a failure of no known kind.
         expected.message = install.target().windows
                                ? OtherReport(kCouldNotStart, CannotStartRuntime(install) + "Invalid parameter.")
                                : RuntimeReport(install);
         return expected;
       },
       /*withRuntime=*/false},
      {"RuntimeIsNoProgram", Only::Both,
       [](Install& install) {
         const fs::path runtime = NoProgramRuntime(install);
         Expected expected = FailsToStart(Starts(""));
         expected.message = RuntimeReport(install);
         // Wine's words for it, the program named in them: "Bad EXE format for %1."
         if (install.target().windows) expected.message += "Bad EXE format for " + install.LauncherPath(runtime) + ".\n";
         return expected;
       },
       /*withRuntime=*/false},
      // The mark of a download on a program of the install, once the start
      // has failed: Wine, like the double, keeps the stream as a file beside it.
      {"MarkedRuntimeThatCannotStart", Only::Both,
       [](Install& install) {
         const fs::path runtime = NoProgramRuntime(install);
         WriteFile(runtime.string() + ":Zone.Identifier", "[ZoneTransfer]\r\nZoneId=3\r\n");
         Expected expected = FailsToStart(Starts(""));
         expected.message = DownloadReport(install.LauncherPath(install.folder()) + "\\lib\\jre\\bin\\javaw.exe",
                                           CannotStartRuntime(install));
         return expected;
       },
       /*withRuntime=*/false},
      {"MarkedRuntimeWithAHostUrlOver64KB", Only::Both,
       [](Install& install) {
         const fs::path runtime = NoProgramRuntime(install);
         WriteFile(runtime.string() + ":Zone.Identifier",
                   "[ZoneTransfer]\r\nZoneId=3\r\nReferrerUrl=https://example.com/\r\nHostUrl=https://example.com/get?t=" +
                       std::string(100000, 't') + "\r\n");
         Expected expected = FailsToStart(Starts(""));
         expected.message = DownloadReport(install.LauncherPath(install.folder()) + "\\lib\\jre\\bin\\javaw.exe",
                                           CannotStartRuntime(install));
         return expected;
       },
       /*withRuntime=*/false},
      {"MarkedLauncherWhenTheRuntimeCannotStart", Only::Windows,
       [](Install& install) {
         NoProgramRuntime(install);
         const fs::path launcher = install.folder() / install.target().launcher.filename();
         WriteFile(launcher.string() + ":Zone.Identifier", "[ZoneTransfer]\r\nZoneId=4\r\n");
         Expected expected = FailsToStart(Starts(""));
         expected.message = DownloadReport(
             install.LauncherPath(install.folder()) + "\\" + install.target().launcher.filename().string(),
             CannotStartRuntime(install));
         return expected;
       },
       /*withRuntime=*/false},
      {"RuntimeFromTheIntranetCarriesNoMarkOfADownload", Only::Both,
       [](Install& install) {
         const fs::path runtime = NoProgramRuntime(install);
         WriteFile(runtime.string() + ":Zone.Identifier", "[ZoneTransfer]\r\nZoneId=1\r\n");
         Expected expected = FailsToStart(Starts(""));
         expected.message = RuntimeReport(install);
         return expected;
       },
       /*withRuntime=*/false},
      // In the user's display language, which Wine takes from the locale.
      {"RuntimeMissingInGerman", Only::Windows,
       [](Install& install) { return RuntimeMissingIn(install, "de_DE", kGermanRuntimeMissing); },
       /*withRuntime=*/false},
      {"ReadOnlyInstallFolderInGerman", Only::Windows,
       [](Install& install) {
         return ReadOnlyInstallFolderIn(install, "de_DE", [](const std::string& doc, const std::string& folder) {
           return Paragraphs{
               "Veltrix konnte nicht gestartet werden. „" + doc + "“ wurde daher nicht geöffnet.",
               "Veltrix muss Dateien im Ordner „" + folder + "“ ändern. Ihr Benutzerkonto hat dafür keine Berechtigung.",
               "Installieren Sie Veltrix mit dem Installationsprogramm für Ihr Benutzerkonto. Oder bitten Sie einen "
               "Administrator, Ihrem Benutzerkonto die Berechtigung zum Ändern von Dateien in diesem Ordner zu geben."};
         });
       }},
      {"RuntimeMissingInJapanese", Only::Windows,
       [](Install& install) {
         return RuntimeMissingIn(install, "ja_JP",
                                 {"Veltrix を起動できませんでした。",
                                  "Veltrix に付属の Java ランタイムが見つからないか、壊れています。",
                                  "Veltrix を再インストールして修復してください。"});
       },
       /*withRuntime=*/false},
      {"ReadOnlyInstallFolderInJapanese", Only::Windows,
       [](Install& install) {
         return ReadOnlyInstallFolderIn(install, "ja_JP", [](const std::string& doc, const std::string& folder) {
           return Paragraphs{
               "Veltrix を起動できなかったため、「" + doc + "」は開かれていません。",
               "Veltrix はフォルダー「" + folder +
                   "」のファイルを変更する必要がありますが、お使いのユーザー アカウントにはその権限がありません。",
               "Veltrix のインストーラーで、お使いのユーザー アカウント用に Veltrix をインストールしてください。または、"
               "このフォルダーのファイルを変更する権限をユーザー アカウントに与えるよう管理者に依頼してください。"};
         });
       }},
      // A display language with no table of its own reads that of its
      // primary language.
      {"RuntimeMissingInGermanAustria", Only::Windows,
       [](Install& install) { return RuntimeMissingIn(install, "de_AT", kGermanRuntimeMissing); },
       /*withRuntime=*/false},
      {"RuntimeMissingInPortuguesePortugal", Only::Windows,
       [](Install& install) {
         return RuntimeMissingIn(install, "pt_PT",
                                 {"Não foi possível iniciar o Veltrix.",
                                  "O runtime Java que vem com o Veltrix está ausente ou danificado.",
                                  "Reinstale o Veltrix para repará-lo."});
       },
       /*withRuntime=*/false},
      {"RuntimeMissingInChineseTraditional", Only::Windows,
       [](Install& install) {
         return RuntimeMissingIn(install, "zh_TW",
                                 {"Veltrix 无法启动。", "Veltrix 附带的 Java 运行时缺失或已损坏。",
                                  "请重新安装 Veltrix 进行修复。"});
       },
       /*withRuntime=*/false},
      {"RuntimeMissingInFrenchCanada", Only::Windows,
       [](Install& install) { return RuntimeMissingIn(install, "fr_CA", kFrenchRuntimeMissing); },
       /*withRuntime=*/false},
      // The user's display language, not the system's: Wine gives them apart.
      {"RuntimeMissingInTheUsersLanguageOnAGermanSystem", Only::Windows,
       [](Install& install) {
         InLocales(install, "fr_CA", "de_DE");
         Expected expected = FailsToStart(Starts(""));
         expected.message = Report(kFrenchRuntimeMissing.what, kFrenchRuntimeMissing.cause,
                                   kFrenchRuntimeMissing.next, CannotStartRuntime(install));
         return expected;
       },
       /*withRuntime=*/false},
      {"InstallFolderDeeperThanMaxPath", Only::Both,
       [](Install& install) {
         if (install.target().windows) {
           // CreateProcess, and so runexact, refuses a program this deep; Wine's
           // own loader starts it (with no command text).
           install.LaunchAs(install.LauncherPath(install.folder() / install.target().launcher.filename()),
                            {"sh", "-c", "exec \"$1\" \"$3\"", "sh"});
         }
         return Repointing(install, Starts(""));
       },
       true, DeepFolder()},

      // Registry: "Home" of every kind, of odd sizes, long, with control characters.
      {"HomeMissing", Only::Both,
       [](Install& install) {
         // The configuration is then neither tested nor touched: it stays read-only.
         WriteFile(install.Configuration(), kStaleConfiguration);
         fs::permissions(install.Configuration(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         return Starts("");
       }},
      {"LeftoversGoWithoutAHome", Only::Both,
       [](Install& install) {
         // Without a Home the configuration is not touched (it stays
         // read-only), but what ended starts left beside it goes.
         WriteFile(install.Configuration(), kStaleConfiguration);
         fs::permissions(install.Configuration(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         Expected expected = Starts("");
         for (const char* name : {"veltrix.cfg.7ffffff0-0.tmp", "veltrix.cfg.1-3.tmp"}) {
           WriteFile(install.Configuration().parent_path() / name, "left part-way");
           expected.removed.push_back(std::string("lib/") + name);
         }
         return expected;
       }},
      {"LeftoversWhoseIdsRunningProcessesHaveGo", Only::Both,
       [](Install& install) {
         // Ids lie: 1 (init), 4 (Windows' System), this test's own, each of
         // a process that runs now but never wrote the file.
         Expected expected = Repointing(install, Starts(""));
         char own[32];
         std::snprintf(own, sizeof own, "veltrix.cfg.%lx-0.tmp", static_cast<unsigned long>(::getpid()));
         for (const std::string& name : {std::string("veltrix.cfg.1-0.tmp"), std::string("veltrix.cfg.4-0.tmp"), std::string(own)}) {
           WriteFile(install.Configuration().parent_path() / name, "left part-way");
           expected.removed.push_back("lib/" + name);
         }
         return expected;
       }},
      {"LeftoverThatAnotherStartStillHoldsStays", Only::Both,
       [](Install& install) {
         // Held by a start the sweep cannot see (another namespace, another
         // prefix): whatever its id says, it is not a leftover.
         Expected expected = Repointing(install, Starts(""));
         const fs::path held = install.Configuration().parent_path() / "veltrix.cfg.7ffffff0-0.tmp";
         WriteFile(held, "being written");
         if (install.target().windows) {
           expected.keepAlive = HeldOpen(install, held);
         } else {
           auto holder = std::make_shared<Process>(std::vector<std::string>{"flock", held.string(), "sleep", "30"},
                                                   Environment{}, fs::path());
           for (bool locked = false; !locked; std::this_thread::sleep_for(10ms)) {
             const int fd = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
             locked = fd >= 0 && ::flock(fd, LOCK_SH | LOCK_NB) != 0;
             if (fd >= 0) ::close(fd);
             if (!holder->Running()) throw std::runtime_error("flock ended before the run");
           }
           expected.keepAlive = holder;
         }
         return expected;
       }},
      {"HomeText", Only::Both,
       [](Install& install) { return WithHome(install, kSz, Sz(Home(install)), Renderer(install)); }},
      {"HomeWithATrailingSeparator", Only::Both,
       [](Install& install) { return WithHome(install, kSz, Sz(Home(install) + "\\"), Renderer(install)); }},
      {"HomeDword", Only::Both, [](Install& install) { return WithHome(install, kDword, Dword(42), "42\\bin\\pvengine.exe"); }},
      {"HomeDwordMinusOne", Only::Both,
       [](Install& install) { return WithHome(install, kDword, Dword(0xFFFFFFFF), "-1\\bin\\pvengine.exe"); }},
      {"HomeShortDword", Only::Both,
       // The system fills what it has into a number that starts as 0.
       [](Install& install) { return WithHome(install, kDword, "\x2a\x00", "42\\bin\\pvengine.exe"); }},
      {"HomeExpandSz", Only::Both,
       [](Install& install) { return WithHome(install, kExpandSz, Sz(Home(install)), std::nullopt); }},
      {"HomeBinary", Only::Both,
       [](Install& install) { return WithHome(install, kBinary, Sz(Home(install)), std::nullopt); }},
      {"HomeMultiSz", Only::Both,
       [](Install& install) { return WithHome(install, kMultiSz, Sz(Home(install)) + Sz(""), std::nullopt); }},
      {"HomeQword", Only::Both,
       [](Install& install) { return WithHome(install, kQword, Dword(42) + Dword(0), std::nullopt); }},
      {"HomeOfNoKind", Only::Both,
       [](Install& install) { return WithHome(install, kNone, Sz(Home(install)), std::nullopt); }},
      {"HomeWithoutItsNul", Only::Both,
       [](Install& install) {
         return WithHome(install, kSz, test::Utf16(Home(install)), Renderer(install));
       }},
      {"HomeOfAnOddSize", Only::Both,
       [](Install& install) { return WithHome(install, kSz, Sz(Home(install)) + "Z", Renderer(install)); }},
      {"HomeOfSizeZero", Only::Both, [](Install& install) { return WithHome(install, kSz, "", std::nullopt); }},
      {"HomeOfOneByte", Only::Both, [](Install& install) { return WithHome(install, kSz, std::string(1, '\0'), std::nullopt); }},
      {"HomeEmpty", Only::Both, [](Install& install) { return WithHome(install, kSz, Sz(""), std::nullopt); }},
      {"HomeWithANulInside", Only::Both,
       [](Install& install) { return WithHome(install, kSz, Sz(Home(install)) + Sz("x"), Renderer(install)); }},
      {"HomeOf64KB", Only::Both,
       [](Install& install) {
         const std::string home = Home(install) + std::string(32000, 'h');
         return WithHome(install, kSz, Sz(home), home + "\\bin\\pvengine.exe");
       }},
      {"HomeWithALineFeed", Only::Both,
       [](Install& install) { return WithHome(install, kSz, Sz(Home(install) + "\nx"), std::nullopt); }},
      {"HomeWithACarriageReturn", Only::Both,
       [](Install& install) { return WithHome(install, kSz, Sz(Home(install) + "\r"), std::nullopt); }},
      {"HomeWithATab", Only::Both,
       [](Install& install) { return WithHome(install, kSz, Sz(Home(install) + "\tx"), std::nullopt); }},
      {"HomeOutsideTheAnsiCodePage", Only::Windows,
       [](Install& install) { return WithHome(install, kSz, Sz("C:\\\xe6\x97\xa5\xe6\x9c\xac"), std::nullopt); }},
      {"HomeNonAscii", Only::Both,
       [](Install& install) {
         const std::string home = Home(install) + " \xc3\xa9";  // é is in the ANSI code page
         std::string line = home + "\\bin\\pvengine.exe";
         if (install.target().windows) line = "C:\\POV-Ray \xe9\\bin\\pvengine.exe";  // as Windows-1252
         return WithHome(install, kSz, Sz(home), line);
       }},

      // Names exactly as Windows holds them, in the code page of the locale.
      // Wine keeps names as the host's UTF-8, so no file or folder there can
      // be named with a lone surrogate; one with U+FFFD in its place must
      // never be taken for it.
      {"DocumentWithALoneSurrogateIsNoOtherDocument", Only::Windows,
       [](Install& install) {
         Document(install, "doc\xEF\xBF\xBD" "1.pov");
         return Starts(Quoted(install.LauncherPath(install.scratch()) + "\\doc\xED\xA0\x80" "1.pov"));
       }},
      {"HomeWithALoneSurrogateIsNoOtherFolder", Only::Windows,
       [](Install& install) {
         WriteFile(install.scratch() / fs::u8path("POV\xEF\xBF\xBD") / "bin" / "pvengine.exe", "renderer");
         const std::string home = install.LauncherPath(install.scratch()) + "\\POV\xED\xA0\x80";
         return WithHome(install, kSz, Sz(home), std::nullopt);
       }},
      {"HomeOutsideTheCodePageGoesByIts8Dot3Form", Only::Windows,
       [](Install& install) {
         InLocale(install, "ru_RU");  // 1251, which has no Greek
         const fs::path home = install.scratch() / fs::u8path("\u0395\u03BB\u03BB\u03B7\u03BD\u03B9\u03BA\u03AC");
         fs::create_directories(home);
         const std::string line = ShortForm(install.LauncherPath(home)) + "\\bin\\pvengine.exe";
         return WithHome(install, kSz, Sz(install.LauncherPath(home)), line);
       }},
      {"HomeInTheCodePageAsItStands", Only::Windows,
       [](Install& install) {
         InLocale(install, "el_GR");  // 1253
         const fs::path home = install.scratch() / fs::u8path("\u0395\u03BB\u03BB\u03B7\u03BD\u03B9\u03BA\u03AC");
         fs::create_directories(home);
         const std::string line =
             install.LauncherPath(install.scratch()) + "\\\xC5\xEB\xEB\xE7\xED\xE9\xEA\xDC\\bin\\pvengine.exe";
         return WithHome(install, kSz, Sz(install.LauncherPath(home)), line);
       }},
      {"HomeInADoubleByteCodePageIsFoundExactOnTheNextStart", Only::Windows,
       [](Install& install) {
         InLocale(install, "ja_JP");  // 932
         // U+30BD U+30D5 U+30C8: the second byte of the first is a backslash.
         Expected expected = WithHome(install, kSz, Sz("C:\\\u30BD\u30D5\u30C8"),
                                      "C:\\\x83\x5C\x83\x74\x83\x67\\bin\\pvengine.exe");
         expected.alsoHolds = [&install](const Install&) {
           const auto synced = ReadFile(install.Configuration());
           EXPECT_EQ(install.Launch("").exitCode, 0);
           EXPECT_TRUE(ReadFile(install.Configuration()) == synced) << "rewritten again";
         };
         return expected;
       }},
      {"RendererNameAsTheSecondByteOfACharacterIsNoRendererLine", Only::Windows,
       [](Install& install) {
         InLocale(install, "ja_JP");  // 932
         SetValue(install, kRendererKey, "Home", kSz, Sz(Home(install)));
         // "\x83p" is U+30D1. The odd run of lead bytes, longer than the first
         // piece the file is read in, leaves the name in a character's second byte.
         const std::string kept = "name=\x83pvengine.exe\r\nk=" + std::string((1 << 19) + 1, '\x88') +
                                  "pvengine.exe\r\n";
         WriteFile(install.Configuration(), kept + "D:\\old\\bin\\pvengine.exe\r\n");
         Expected expected = Starts("");
         expected.configuration = kept + Renderer(install) + "\r\n\r\n";
         return expected;
       }},

      // Registry: "PATH" present with odd content.
      {"PathPresent", Only::Both,
       [](Install& install) {
         SetValue(install, kSettingsKey, "PATH", kSz, Sz("D:\\elsewhere\\veltrix.exe"));
         return KeepsPath(Starts(""));
       }},
      {"PathEmpty", Only::Both,
       [](Install& install) {
         SetValue(install, kSettingsKey, "PATH", kSz, Sz(""));
         return Starts("");
       }},
      {"PathDword", Only::Both,
       [](Install& install) {
         SetValue(install, kSettingsKey, "PATH", kDword, Dword(7));
         return KeepsPath(Starts(""));
       }},
      {"PathBinary", Only::Both,
       [](Install& install) {
         // Reads as empty, so it is recorded over.
         SetValue(install, kSettingsKey, "PATH", kBinary, "\x01\x02");
         return Starts("");
       }},
      {"PathOf64KB", Only::Both,
       [](Install& install) {
         SetValue(install, kSettingsKey, "PATH", kSz, Sz(std::string(32000, 'p')));
         return KeepsPath(Starts(""));
       }},
      {"PathWithControlCharacters", Only::Both,
       [](Install& install) {
         SetValue(install, kSettingsKey, "PATH", kSz, Sz("\x01\r\n\x1b"));
         return KeepsPath(Starts(""));
       }},

      // Registry: keys that cannot be opened.
      {"RendererKeyCannotBeOpened", Only::Windows,
       [](Install& install) {
         Expected expected = WithHome(install, kSz, Sz(Home(install)), std::nullopt);
         DenyOpening(install, kRendererKey);
         return expected;
       }},
      {"SettingsKeyCannotBeOpened", Only::Windows,
       [](Install& install) {
         DenyOpening(install, kSettingsKey);
         return KeepsPath(Starts(""));
       }},
      {"InstallFolderWithABackslash", Only::Native,
       [](Install& install) {
         // "Veltrix\b" is one name here; a runtime under Veltrix/b is another
         // program, which must not start.
         const fs::path decoy = install.folder().parent_path() / "Veltrix/b/lib/jre/bin/javaw.exe";
         fs::create_directories(decoy.parent_path());
         fs::copy_file(install.folder() / "lib/jre/bin/javaw.exe", decoy);
         Expected expected = FailsAndStartsNothing("");
         expected.message = OtherReport(kCouldNotStart, "Cannot use \"\\\" in the name \"" + install.folder().string() + "\"");
         return expected;
       },
       true, "Veltrix\\b"},
      {"StoreFolderIsAFile", Only::Native,
       [](Install& install) {
         WriteFile(install.ConfigHome() / "veltrix", "not a folder");
         WriteFile(install.Configuration(), kStaleConfiguration);
         return KeepsPath(Starts(""));
       }},
      {"StoreIsAFolder", Only::Native,
       [](Install& install) {
         fs::create_directories(install.StoreFile());
         WriteFile(install.Configuration(), kStaleConfiguration);
         return KeepsPath(Starts(""));
       }},
      {"StoreWithLinesThatCannotBeRead", Only::Native,
       [](Install& install) {
         // Each costs its own value; the write keeps every other.
         const std::string lines =
             "Windows Registry Editor Version 5.00\r\n\r\n"
             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\r\n\"Machine\"=\"x\"\r\n\r\n"
             "[HKEY_CURRENT_USER\\Software\\POV-Ray\\CurrentVersion\\Windows]\r\n"
             "\"Note\"=\"line1\\nline2\"\r\n\"Odd\"=\"a\\qb\"\r\n\"broken\r\n\"Home\"=\"" + Escaped(Home(install)) +
             "\"\r\n\r\n";
         WriteFile(install.StoreFile(), lines);
         WriteFile(install.Configuration(), kStaleConfiguration);
         Expected expected = Starts("");
         expected.configuration = Repointed(Renderer(install));
         expected.alsoHolds = [](const Install& install) {
           const auto store = install.RegistryKeys();
           ASSERT_TRUE(store);
           const regfile::Key* key = regfile::FindKey(*store, kRendererKey);
           ASSERT_TRUE(key);
           std::vector<std::string> names;
           for (const regfile::Value& value : key->values) names.push_back(value.name);
           EXPECT_EQ(names, (std::vector<std::string>{"Note", "Odd", "Home"}));
           EXPECT_EQ(regfile::FindValue(*key, "Odd")->data, test::Utf16z(u"aqb"));
         };
         return expected;
       }},
      {"StoreIsNoRegistryFile", Only::Native,
       [](Install& install) {
         WriteFile(install.StoreFile(), "REGEDIT\r\n\r\n[HKEY_CURRENT_USER\\Software\\POV-Ray\\CurrentVersion\\Windows]\r\n"
                                        "\"Home\"=\"/opt/POV-Ray\"\r\n");
         WriteFile(install.Configuration(), kStaleConfiguration);
         return KeepsPath(Starts(""));
       }},
      {"StoreTooLargeForTheMemoryLeft", Only::Native,
       [](Install& install) {
         // A read that fails is the empty text, and nothing is written over
         // a store that could not be read whole.
         WriteFile(install.StoreFile(), LargeStore(Home(install)));
         WriteFile(install.Configuration(), kStaleConfiguration);
         if (!LimitAddressSpace(install, 20000)) {
           Expected expected = Starts("");
           expected.configuration = Repointed(Renderer(install));
           return expected;
         }
         return KeepsPath(Starts(""));
       }},
      {"StoreLockHeldByAnotherProcess", Only::Native,
       [](Install& install) {
         // Held longer than a write of ours: the write is given up, the start goes on.
         Expected expected = Repointing(install, KeepsPath(Starts("")));
         const fs::path lock = install.StoreFile().string() + ".lock";
         auto locker = std::make_shared<Process>(std::vector<std::string>{"flock", lock.string(), "sleep", "30"},
                                                 Environment{}, fs::path());
         WaitUntilLocked(lock, *locker);
         expected.keepAlive = locker;
         return expected;
       }},
      {"StoreIsAFifo", Only::Native,
       [](Install& install) {
         fs::create_directories(install.StoreFile().parent_path());
         ::mkfifo(install.StoreFile().c_str(), 0600);
         WriteFile(install.Configuration(), kStaleConfiguration);
         return KeepsPath(Starts(""));
       }},
      {"XdgConfigHomeRelative", Only::Native,
       [](Install& install) {
         // Passed over: the store goes below HOME, whose .config leads to ConfigHome().
         const fs::path home = install.scratch() / "home";
         fs::create_directories(home);
         fs::create_directory_symlink("../config", home / ".config");
         return WithHomes(install, Starts(""), "relative-config", home.string(), {"relative-config"});
       }},
      {"HomeVariableRelative", Only::Native,
       [](Install& install) {
         return WithHomes(install, WithPasswordHome(install, Starts("")), "", "relative-home", {"relative-home", ".config"});
       }},
      {"HomeVariableMissing", Only::Native,
       [](Install& install) { return WithHomes(install, WithPasswordHome(install, Starts("")), "", "", {".config"}); }},
      {"NoAbsoluteHomeAnywhere", Only::Native,
       [](Install& install) {
         // No place for a store: nothing is recorded, the start goes on.
         return WithHomes(install, WithPasswordHome(install, KeepsPath(Starts("")), "relative-password-home"),
                          "relative-config", "relative-home",
                          {"relative-config", "relative-home", "relative-password-home", ".config"});
       }},
      {"StoreUnderUmask077", Only::Native, [](Install& install) { return StoreMadeUnderUmask(install, "077"); }},
      {"StoreUnderUmask000", Only::Native, [](Install& install) { return StoreMadeUnderUmask(install, "000"); }},

      // Configuration.
      {"ConfigurationReadOnly", Only::Both,
       [](Install& install) {
         Expected expected = WithConfiguration(install, kStaleConfiguration);
         fs::permissions(install.Configuration(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         expected.configuration = Repointed(Renderer(install));
         return expected;
       }},
      {"ConfigurationEmpty", Only::Both, [](Install& install) { return WithConfiguration(install, ""); }},
      {"ConfigurationAlreadyPointedAtTheRenderer", Only::Both,
       [](Install& install) { return WithConfiguration(install, Repointed(Renderer(install))); }},
      {"ConfigurationInAFolderThatTakesNoNewFile", Only::Both,
       [](Install& install) {
         // Rewritten in place.
         Expected expected = WithConfiguration(install, kStaleConfiguration);
         install.Lock(install.folder() / "lib");
         expected.configuration = Repointed(Renderer(install));
         return expected;
       }},
      {"ConfigurationAndItsFolderLocked", Only::Both,
       [](Install& install) {
         Expected expected = WithConfiguration(install, kStaleConfiguration);
         install.Lock(install.Configuration());
         install.Lock(install.folder() / "lib");
         expected.exitCode = 1;
         expected.started = false;
         expected.message = UnwritableReport(install, kCouldNotStart, ConfigurationReport(install, "Cannot write") + "\": ");
         return expected;
       }},
      {"ConfigurationHiddenAndSystem", Only::Windows,
       [](Install& install) {
         Expected expected = WithConfiguration(install, kStaleConfiguration);
         Attributes(install.Configuration(), "+h");
         Attributes(install.Configuration(), "+s");
         expected.configuration = Repointed(Renderer(install));
         return expected;
       }},
      {"ConfigurationIsAFolder", Only::Both,
       [](Install& install) {
         SetValue(install, kRendererKey, "Home", kSz, Sz(Home(install)));
         fs::create_directories(install.Configuration() / "inside");
         return Starts("");
       }},
      {"ConfigurationHeldOpenWithoutSharing", Only::Windows,
       [](Install& install) {
         Expected expected = WithConfiguration(install, kStaleConfiguration);
         expected.keepAlive = HeldOpen(install, install.Configuration());
         expected.exitCode = 1;
         expected.started = false;
         expected.message = InUseReport("veltrix.cfg", ConfigurationReport(install, "Cannot open") + "\": ");
         return expected;
       }},
      {"ConfigurationHeldByTheEditorInAFolderThatTakesNoNewFile", Only::Windows,
       [](Install& install) {
         // The editor holds the file to save through it: a start that may
         // only rewrite it in place is refused it for the sharing, leaves it
         // as it stands and starts the editor.
         Expected expected = WithConfiguration(install, kStaleConfiguration);
         install.Lock(install.folder() / "lib");
         expected.keepAlive = HeldOpen(install, install.Configuration(), Hold::ByTheEditor);
         return expected;
       }},
      {"ConfigurationHeldByTheEditor", Only::Windows,
       [](Install& install) {
         // The editor's handle shares no deletion, so the rename is refused
         // too: the file is left as it stands.
         Expected expected = WithConfiguration(install, kStaleConfiguration);
         expected.keepAlive = HeldOpen(install, install.Configuration(), Hold::ByTheEditor);
         return expected;
       }},
      {"ConfigurationSavedInPlaceByTheEditorDuringARewriteInPlace", Only::Windows,
       [](Install& install) { return SavedInPlaceByTheEditorDuringARewriteInPlace(install); }},
      {"ConfigurationLockedByAnotherProcess", Only::Both,
       [](Install& install) {
         // A lock held longer than any start holds one is waited for a
         // moment at most; the file is left as it stands to whoever holds
         // it, and the start goes on.
         Expected expected = WithConfiguration(install, kStaleConfiguration);
         if (install.target().windows) {
           expected.keepAlive = HeldOpen(install, install.Configuration(), Hold::Locked);
           return expected;
         }
         auto locker = std::make_shared<Process>(
             std::vector<std::string>{"flock", install.Configuration().string(), "sleep", "30"}, Environment{},
             fs::path());
         WaitUntilLocked(install.Configuration(), *locker);
         expected.keepAlive = locker;
         return expected;
       }},
      {"ConfigurationWithAVeryLongLine", Only::Both,
       [](Install& install) {
         const std::string longLine(8 << 20, 'l');
         Expected expected = WithConfiguration(install, longLine + "\r\nD:\\old\\bin\\pvengine.exe\r\n");
         expected.configuration = longLine + "\r\n" + Renderer(install) + "\r\n\r\n";
         return expected;
       }},
      {"ConfigurationWithAVeryLongRendererLine", Only::Both,
       [](Install& install) {
         Expected expected = WithConfiguration(install, "a\r\n" + std::string(4 << 20, 'x') + "pvengine.exe\r\nb\r\n");
         expected.configuration = "a\r\n" + Renderer(install) + "\r\nb\r\n\r\n";
         return expected;
       }},
      {"ConfigurationWithoutLineEnds", Only::Both,
       [](Install& install) {
         Expected expected = WithConfiguration(install, "renderer=D:\\old\\bin\\pvengine.exe");
         expected.configuration = Renderer(install) + "\r\n\r\n";
         return expected;
       }},
      {"ConfigurationWithoutLineEndsOrRenderer", Only::Both,
       [](Install& install) { return WithConfiguration(install, std::string(100000, 'n')); }},
      {"ConfigurationWithLineFeedsOnly", Only::Both,
       [](Install& install) {
         Expected expected = WithConfiguration(install, "a\nD:\\old\\bin\\pvengine.exe\nb\n");
         expected.configuration = "a\r\n" + Renderer(install) + "\r\nb\r\n\r\n";
         return expected;
       }},
      {"ConfigurationWithNulBytes", Only::Both,
       [](Install& install) {
         const std::string nul(1, '\0');
         Expected expected = WithConfiguration(install, "a" + nul + "b\r\nD:\\old\\bin\\pvengine.exe" + nul +
                                                            "\r\n" + nul + "\r\n");
         expected.configuration = "a" + nul + "b\r\n" + Renderer(install) + "\r\n" + nul + "\r\n\r\n";
         return expected;
       }},
      {"ConfigurationOf100MB", Only::Both,
       [](Install& install) {
         std::string head;
         while (head.size() < 100'000'000) head += "editor.setting=a value carried over as it stands, byte for byte\r\n";
         Expected expected = WithConfiguration(install, head + "D:\\old\\bin\\pvengine.exe\r\nlast\r\n");
         expected.configuration = head + Renderer(install) + "\r\nlast\r\n\r\n";
         return expected;
       }},
      {"ConfigurationOf100MBAlreadyRight", Only::Both,
       [](Install& install) {
         std::string head;
         while (head.size() < 100'000'000) head += "editor.setting=a value carried over as it stands, byte for byte\r\n";
         return WithConfiguration(install, head + Renderer(install) + "\r\nlast\r\n");
       }},
      {"ConfigurationInPlaceOnAFullVolume", Only::Both,
       [](Install& install) {
         // The folder takes no new file, and the new text needs one more
         // page than the old: the old text stands and the failure names it.
         const fs::path lib = install.Configuration().parent_path();
         MountTmpfs(install, lib, "256k");
         constexpr std::size_t kSize = 4 * 4096 - 2;
         std::string text(kStaleConfiguration);
         while (text.size() + 100 < kSize) text += "pad=" + std::string(40, 'p') + "\r\n";
         text += std::string(kSize - 2 - text.size(), 'z') + "\r\n";
         Expected expected = WithConfiguration(install, text);
         Shell("dd if=/dev/zero of='" + (lib / "filler").string() + "' bs=4096 2>/dev/null || true");
         install.Lock(lib);
         expected.configuration = text;  // Windows: its time of change may move
         expected.exitCode = 1;
         expected.started = false;
         expected.message =
             DiskFullReport(install, kCouldNotStart, ConfigurationReport(install, "Cannot reserve space for") + "\": ");
         return expected;
       }},
      {"ConfigurationBindMounted", Only::Both,
       [](Install& install) {
         // A file mounted in its place cannot be renamed over, but written.
         const fs::path bound = install.scratch() / "bound.cfg";
         WriteFile(bound, kStaleConfiguration);
         Expected expected = Repointing(install, Starts(""));
         BindMount(install, bound, install.Configuration());
         return expected;
       }},
      {"ConfigurationRewriteInPlaceStoppedWhileAnotherStartRuns", Only::Native,
       [](Install& install) {
         // The stopped start holds its lock: the other, with another Home,
         // leaves the half-written file to it and starts the editor.
         const std::string other = "/opt/Other POV-Ray";
         const InPlace texts = BoundInPlace(install, {Home(install), other});
         auto stopped = install.Start("");
         if (!OverwriteBegun(install.Configuration(), texts.stale, *stopped)) {
           throw std::runtime_error("no rewrite in place");
         }
         stopped->Signal(SIGSTOP);
         const auto half = ReadFile(install.Configuration());
         const Outcome second = StartWithHome(install, other)->Wait(60s);
         EXPECT_EQ(second.exitCode, 0) << second.errorOutput;
         // The runtime it starts records itself a moment later.
         bool started = false;
         for (int i = 0; i < 500 && !started; ++i, std::this_thread::sleep_for(20ms)) {
           started = ReadFile(install.scratch() / "other.record").has_value();
         }
         EXPECT_TRUE(started) << "the second start started no editor";
         EXPECT_TRUE(ReadFile(install.Configuration()) == half) << "the second start wrote under the stopped one";
         stopped->Signal(SIGCONT);
         const Outcome first = stopped->Wait(60s);
         EXPECT_EQ(first.exitCode, 0) << first.errorOutput;
         // Whole, as the first start left it: the table's run leaves it so.
         EXPECT_TRUE(ReadFile(install.Configuration()) == texts.synced.at(Home(install)));
         fs::remove(install.scratch() / "runtime.record");
         return Starts("");
       }},
      {"ConfigurationRewrittenInPlaceByManyStartsWithTwoHomes", Only::Native,
       [](Install& install) {
         // Rounds of starts at once, alternating two Homes, on a disk slow to
         // write (each write takes 15 ms more), so that many wait longer for
         // their turn than they may: after each round, the file is one
         // start's whole text (each rewrite adds an empty line).
         const std::string other = "/opt/Other POV-Ray";
         constexpr int kStarts = 24;
         constexpr std::size_t kSize = 8'000'000;
         const std::vector<std::string> slowDisk{"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=write",
                                                 "-e", "inject=write:delay_exit=15000"};
         // The leak checker of the sanitizers' build cannot run under a tracer.
         const char* asan = std::getenv("ASAN_OPTIONS");
         const Environment traced{{"ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0"}};
         const InPlace texts = BoundInPlace(install, {Home(install), other}, kSize);
         const auto whole = [&](const std::string& text) {
           for (const auto& [home, synced] : texts.synced) {
             std::string version = synced;
             for (int k = 1; k <= kStarts; ++k, version += "\r\n") {
               if (text == version) return true;
             }
           }
           return false;
         };
         for (int round = 1; round <= 3; ++round) {
           WriteFile(install.Configuration(), texts.stale);
           std::vector<std::unique_ptr<Process>> runs;
           for (int i = 0; i < kStarts; ++i) runs.push_back(StartWithHome(install, i % 2 ? other : Home(install), slowDisk, traced));
           for (auto& run : runs) {
             const Outcome outcome = run->Wait(120s);
             EXPECT_EQ(outcome.exitCode, 0) << outcome.errorOutput;
           }
           const auto text = ReadFile(install.Configuration());
           EXPECT_TRUE(text && whole(*text)) << "round " << round << ": " << Brief(text);
         }
         WriteFile(install.Configuration(), texts.stale);
         Expected expected = Starts("");
         expected.configuration = texts.synced.at(Home(install));
         return expected;
       }},
      {"ConfigurationAppendOnly", Only::Both,
       [](Install& install) {
         // Neither renamed over nor written: the start fails, and nothing is left.
         Expected expected = WithConfiguration(install, kStaleConfiguration);
         install.Lock(install.Configuration(), 'a');
         expected.exitCode = 1;
         expected.started = false;
         expected.message = UnwritableReport(
             install, kCouldNotStart,
             ConfigurationReport(install, "Cannot write") + "\": " +
                 (install.target().windows ? "Access denied." : "Operation not permitted"));
         return expected;
       }},
      {"ConfigurationSavedByTheEditorDuringARewrite", Only::Both,
       [](Install& install) { return SavedByTheEditorDuringARewrite(install); }},
      {"ConfigurationDeletedAndCreatedByTheEditorDuringARewrite", Only::Both,
       [](Install& install) { return DeletedAndCreatedByTheEditorDuringARewrite(install, 100'000'000); }},
      {"ConfigurationOf1MBDeletedAndCreatedByTheEditorDuringARewrite", Only::Both,
       [](Install& install) { return DeletedAndCreatedByTheEditorDuringARewrite(install, 1'000'000); }},
      {"ConfigurationRewriteKilledPartWay", Only::Both,
       [](Install& install) { return EndedPartWay(install, SIGKILL); }},
      // Wine shows a Linux link to a Windows program as a plain file.
      {"ConfigurationIsALink", Only::Native,
       [](Install& install) {
         // The link stays; the file it names is rewritten in its own folder.
         Expected expected = Repointing(install, Starts(""), "settings/real.cfg");
         fs::create_directories(install.Configuration().parent_path());
         fs::create_symlink("../settings/real.cfg", install.Configuration());
         return expected;
       }},
      {"ConfigurationLinkedToANameWithABackslash", Only::Native,
       [](Install& install) {
         // "odd\name.cfg" is one name here, which the launcher's text would
         // take for odd/name.cfg, another file: refused, naming it.
         SetValue(install, kRendererKey, "Home", kSz, Sz(Home(install)));
         WriteFile(install.folder() / "lib/odd\\name.cfg", kStaleConfiguration);
         WriteFile(install.folder() / "lib/odd/name.cfg", kStaleConfiguration);
         fs::create_symlink("odd\\name.cfg", install.Configuration());
         Expected expected = FailsToStart(Starts(""));
         expected.message = OtherReport(
             kCouldNotStart, "Cannot use \"\\\" in the name \"" + (install.folder() / "lib/odd\\name.cfg").string() + "\"");
         return expected;
       }},
      {"ConfigurationModeKeptUnderUmask077", Only::Native,
       [](Install& install) { return ModeKeptUnder(install, "077", 0644); }},
      {"ConfigurationModeKeptUnderUmask000", Only::Native,
       [](Install& install) { return ModeKeptUnder(install, "000", 0600); }},
      {"ConfigurationOfAnotherUser", Only::Native,
       [](Install& install) {
         // Rewritten by root for a user who owns the install.
         Expected expected = Repointing(install, Starts(""));
         if (::chown(install.Configuration().c_str(), 1234, 1234) != 0) throw std::runtime_error("chown failed");
         expected.alsoHolds = [](const Install& install) {
           struct stat st {};
           ASSERT_EQ(::stat(install.Configuration().c_str(), &st), 0);
           EXPECT_EQ(st.st_uid, 1234u);
           EXPECT_EQ(st.st_gid, 1234u);
         };
         return expected;
       }},
      {"ConfigurationOverTheFileSizeLimit", Only::Native,
       [](Install& install) {
         // ulimit -f counts 1024-byte blocks: the new text cannot be written whole.
         Expected expected = WithConfiguration(install, std::string(kStaleConfiguration) + std::string(200000, 'x'));
         Behind(install, "ulimit -f 64");
         expected.exitCode = 1;
         expected.started = false;
         expected.message = DiskFullReport(install, kCouldNotStart, ConfigurationReport(install, "Cannot write") + ".");
         return expected;
       }},
  };
  return cases;
}

using Param = std::tuple<std::string, Case>;

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Long texts shortened for failure messages, what is invisible shown.
std::string Brief(const std::optional<std::string>& text) {
  if (!text || text->size() <= 200) return test::Visible(text);
  return test::Visible(text->substr(0, 100)) + "... (" + std::to_string(text->size()) + " bytes)";
}

class BadInput : public ::testing::TestWithParam<Param> {};

TEST_P(BadInput, EndsAsExpectedAndChangesNothingElse) {
  const auto& [targetName, c] = GetParam();
  const Target target = FindTarget(targetName);
  Install install(target, c.withRuntime, c.folderName);
  if (target.windows) install.SetRegistryBeforeRun({});  // the prefix's registry outlives each case
  Expected expected = c.arrange(install);

  const auto registryBefore = install.RegistryAsSet();
  fs::create_directories(install.ConfigHome());
  const Snapshot storeBefore = TakeSnapshot(install.ConfigHome());
  Snapshot before = TakeSnapshot(install.folder());
  const Outcome outcome = install.Launch(expected.commandText, {},
                                         target.windows ? 60s : std::chrono::seconds(VELTRIX_NATIVE_START_SECONDS));
  ASSERT_FALSE(outcome.timedOut) << "the launcher hung";
  ASSERT_FALSE(outcome.leftRunning) << "what the launcher started outlived the time limit";
  ASSERT_FALSE(expected.privateRoot && outcome.exitCode == 99)
      << "the private root could not be set up: " << outcome.errorOutput;
  EXPECT_EQ(outcome.exitCode, expected.exitCode) << outcome.errorOutput;
  if (!expected.message.empty()) {
    EXPECT_NE(outcome.errorOutput.find("Veltrix: " + expected.message), std::string::npos) << outcome.errorOutput;
  }
  // The system's text names what it is about: none of its inserts ("%1") stands bare.
  for (auto at = outcome.errorOutput.find('%'); at != std::string::npos; at = outcome.errorOutput.find('%', at + 1)) {
    const char next = at + 1 < outcome.errorOutput.size() ? outcome.errorOutput[at + 1] : '\0';
    EXPECT_FALSE(next >= '1' && next <= '9') << outcome.errorOutput;
  }
  // Only a regular file of its own is a hand-off: never a link, and a FIFO would block the read.
  const bool handOffIsAFile = fs::is_regular_file(fs::symlink_status(install.HandOff()));
  const auto handOff = handOffIsAFile ? ReadFile(install.HandOff()) : std::nullopt;
  EXPECT_PRED_FORMAT2(test::SameText, expected.handOff, handOff) << "the hand-off";

  const std::string installFolder =
      expected.workingFolder.empty() ? install.LauncherPath(install.folder()) : expected.workingFolder;
  // The launcher and all it started have ended: a start would have left its record.
  const auto record = install.RuntimeRecord(0ms);
  EXPECT_EQ(record.has_value(), expected.started);
  if (record && expected.started) {
    ExpectStartedIn(install, installFolder, *record);
  }
  expected.keepAlive.reset();

  // The launcher records its own path, or leaves the registry alone.
  if (expected.recordsPath) {
    ASSERT_TRUE(registryBefore);
    auto registryExpected = *registryBefore;
    const std::string recorded = installFolder + "\\" + install.target().launcher.stem().string() + ".exe";
    registryExpected[std::string(kSettingsKey) + "\\PATH"] = regfile::Value{"PATH", kSz, Sz(recorded)};
    registryExpected.erase(std::string(kSettingsKey) + "\\");
    EXPECT_EQ(install.Registry(), registryExpected);
  } else {
    EXPECT_EQ(install.Registry(), registryBefore);
    if (!install.target().windows) {
      const Snapshot storeAfter = TakeSnapshot(install.ConfigHome());
      EXPECT_TRUE(storeBefore == storeAfter) << Differences(storeBefore, storeAfter);
    }
  }

  // The hand-off and the configuration are checked here; nothing else may have changed.
  Snapshot after = TakeSnapshot(install.folder());
  before.erase("a.tmp");
  after.erase("a.tmp");
  if (expected.configuration) {
    const auto configuration = ReadFile(install.folder() / expected.configurationFile);
    EXPECT_PRED_FORMAT2(test::SameText, expected.configuration, configuration) << "the configuration";
    before.erase(expected.configurationFile);
    after.erase(expected.configurationFile);
  }
  for (const std::string& name : expected.removed) {
    EXPECT_FALSE(after.contains(name)) << name << " is still there";
    before.erase(name);
  }
  EXPECT_TRUE(before == after) << Differences(before, after);
  if (expected.alsoHolds) expected.alsoHolds(install);
}

std::vector<Param> AllParams() {
  std::vector<Param> params;
  for (const std::string& target : TargetNames()) {
    for (const Case& c : Cases()) {
      if ((c.only == Only::Native && target == "windows") || (c.only == Only::Windows && target == "native")) {
        continue;
      }
      params.emplace_back(target, c);
    }
  }
  return params;
}

INSTANTIATE_TEST_SUITE_P(Cases, BadInput, ::testing::ValuesIn(AllParams()), [](const auto& info) {
  return std::get<0>(info.param) + "_" + std::get<1>(info.param).name;
});

}  // namespace
}  // namespace veltrix::e2e

// Timing and set-up helper of tools/bench.
//
//   bench_tool measure [--runs N] [--reap] CASE... where each CASE is
//       --case NAME [--before SHELL-COMMAND] -- PROGRAM ARG... ;
//     Runs the cases in turn, N rounds, so that drift hits them alike. Prints
//     one line per case: name, runs, median, minimum and maximum wall time in
//     microseconds. (Peak memory is peak_rss's job: a program started from
//     here would count this process's memory into its own.) A run that
//     fails ends the measurement. With --reap, the programs a run leaves
//     behind (the runtime a launcher started) are waited for outside the timed
//     span, so they cannot slow the next run.
//
//   bench_tool config PATH MEGABYTES RENDERER-LINE
//     Writes a configuration of about MEGABYTES MB in CR LF lines of 100
//     bytes, with RENDERER-LINE standing before the last 20 of them.
//
//   bench_tool store PATH MEGABYTES HOME LAUNCHER-PATH
//     Writes a per-user store of the test double of about MEGABYTES MB:
//     the renderer's Home and the launcher's recorded PATH, then keys of
//     other programs with 20 text values each.

#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace {

struct Case {
  std::string name;
  std::string before;
  std::vector<std::string> argv;
  std::vector<long long> micros;
};

[[noreturn]] void Fail(const std::string& text) {
  std::fprintf(stderr, "bench_tool: %s\n", text.c_str());
  std::exit(2);
}

void ReapLeftovers() {
  // As a subreaper this process inherits what the measured program started.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    const pid_t pid = ::waitpid(-1, nullptr, WNOHANG);
    if (pid < 0) return;  // none left
    if (pid == 0) {
      if (std::chrono::steady_clock::now() > deadline) return;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
}

void RunOnce(Case& c, bool reap) {
  if (!c.before.empty() && std::system(c.before.c_str()) != 0) Fail(c.name + ": set-up failed: " + c.before);
  std::vector<char*> argv;
  for (auto& a : c.argv) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const auto start = std::chrono::steady_clock::now();
  const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  if (rc != 0) Fail(c.name + ": cannot start " + c.argv[0] + ": " + std::strerror(rc));
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) Fail(c.name + ": wait failed");
  const auto end = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    Fail(c.name + ": the program failed with status " + std::to_string(status));
  }
  c.micros.push_back(std::chrono::duration_cast<std::chrono::microseconds>(end - start).count());
  if (reap) ReapLeftovers();
}

int Measure(int argc, char** argv) {
  int runs = 200;
  bool reap = false;
  std::vector<Case> cases;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else if (arg == "--reap") {
      reap = true;
    } else if (arg == "--case" && i + 1 < argc) {
      Case c;
      c.name = argv[++i];
      if (i + 2 < argc && std::string_view(argv[i + 1]) == "--before") {
        c.before = argv[i + 2];
        i += 2;
      }
      if (++i >= argc || std::string_view(argv[i]) != "--") Fail("expected -- after the case " + c.name);
      while (++i < argc && std::string_view(argv[i]) != ";") c.argv.emplace_back(argv[i]);
      if (c.argv.empty()) Fail("no program for the case " + c.name);
      cases.push_back(std::move(c));
    } else {
      Fail("unknown argument " + std::string(arg));
    }
  }
  if (cases.empty() || runs < 1) Fail("nothing to measure");
  if (reap) ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  for (Case& c : cases) RunOnce(c, reap);  // a warm-up round, not counted
  for (Case& c : cases) c.micros.clear();
  for (int r = 0; r < runs; ++r) {
    for (Case& c : cases) RunOnce(c, reap);
  }
  for (Case& c : cases) {
    std::sort(c.micros.begin(), c.micros.end());
    const std::size_t n = c.micros.size();
    const long long median = n % 2 ? c.micros[n / 2] : (c.micros[n / 2 - 1] + c.micros[n / 2]) / 2;
    std::printf("%s\t%zu\t%lld\t%lld\t%lld\n", c.name.c_str(), n, median, c.micros.front(), c.micros.back());
  }
  return 0;
}

int Config(int argc, char** argv) {
  if (argc != 3) Fail("config PATH MEGABYTES RENDERER-LINE");
  const long long bytes = std::atoll(argv[1]) * 1000 * 1000;
  const auto line = [](long long i) {
    char number[32];
    std::snprintf(number, sizeof number, "%08lld", i);
    return std::string("editor.setting.") + number +
           "=a value of the editor that the launcher carries over as it stands, byte for byte\r\n";
  };
  const long long count = std::max(21LL, bytes / static_cast<long long>(line(0).size()));
  std::ofstream out(argv[0], std::ios::binary | std::ios::trunc);
  std::string text;
  for (long long i = 0; i < count; ++i) {
    if (i == count - 20) text += std::string(argv[2]) + "\r\n";
    text += line(i);
    if (text.size() > (1u << 20)) {
      out << text;
      text.clear();
    }
  }
  out << text;
  if (!out) Fail(std::string("cannot write ") + argv[0]);
  return 0;
}

// A text as the store's file writes it.
std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') quoted += '\\';
    quoted += c;
  }
  return quoted + '"';
}

int Store(int argc, char** argv) {
  if (argc != 4) Fail("store PATH MEGABYTES HOME LAUNCHER-PATH");
  const long long bytes = std::atoll(argv[1]) * 1000 * 1000;
  std::string text = "Windows Registry Editor Version 5.00\r\n\r\n";
  text += "[HKEY_CURRENT_USER\\Software\\POV-Ray\\CurrentVersion\\Windows]\r\n\"Home\"=" + Quoted(argv[2]) + "\r\n\r\n";
  text += "[HKEY_CURRENT_USER\\Software\\Quorvane\\VELTRIX]\r\n\"PATH\"=" + Quoted(argv[3]) + "\r\n\r\n";
  for (long long key = 0; static_cast<long long>(text.size()) < bytes; ++key) {
    char section[80];
    std::snprintf(section, sizeof section, "[HKEY_CURRENT_USER\\Software\\Other\\Key%06lld]\r\n", key);
    text += section;
    for (int value = 0; value < 20; ++value) {
      char line[120];
      std::snprintf(line, sizeof line, "\"Value%d\"=\"a text value of another program, %06lld\"\r\n", value, key);
      text += line;
    }
    text += "\r\n";
  }
  std::ofstream out(argv[0], std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) Fail(std::string("cannot write ") + argv[0]);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == "measure") return Measure(argc - 2, argv + 2);
  if (argc >= 2 && std::string_view(argv[1]) == "config") return Config(argc - 2, argv + 2);
  if (argc >= 2 && std::string_view(argv[1]) == "store") return Store(argc - 2, argv + 2);
  Fail("usage: bench_tool measure ... | config ... | store ...");
}

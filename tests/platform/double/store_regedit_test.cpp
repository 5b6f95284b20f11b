// The double's store against the system's own registry editor, Wine's
// regedit and reg, in a Wine prefix of this test's own: what we write they
// import exactly, and we read what they export and what they import.

#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <stdexcept>
#include <vector>

#include "tests/double/reg_file.h"
#include "tests/support/support.h"

extern char** environ;

namespace veltrix::platform::regfile {
namespace {


using test::Utf16;
using test::Utf16z;

// Gives the tool's exit status, or -1 when it did not end by itself, for example after a signal.
// The program is looked up in PATH, and one that cannot be started throws.
int RunTool(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error("cannot start " + args[0]);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

class StoreAgainstRegedit : public ::testing::Test {
 protected:
  // One Wine prefix serves the whole suite, so keys imported by one test are still there for the
  // next, and each test needs a root key of its own. The variables must be set before the first
  // tool runs, since the tools inherit them.
  static void SetUpTestSuite() {
    prefix_ = new test::TempFolder;
    ::setenv("WINEPREFIX", (*prefix_ / "prefix").c_str(), 1);
    ::setenv("WINEDEBUG", "-all", 1);
    ::setenv("DISPLAY", "", 1);
  }
  static void TearDownTestSuite() {
    // Waits until the Wine server has ended before the folder is deleted; until then it may still
    // write to the prefix.
    RunTool({"wineserver", "-w"});
    delete prefix_;
  }

  // The keys at and below `root` as regedit exports them, read by our parser.
  static std::map<std::string, Value> Exported(const std::string& root) {
    const std::string file = *prefix_ / "export.reg";
    // Wine maps drive Z: to the root of the file system, so the prefix turns an absolute path into
    // one that regedit can open.
    EXPECT_EQ(RunTool({"wine", "regedit", "/E", "Z:" + file, "HKEY_CURRENT_USER\\" + root}), 0);
    const auto bytes = test::ReadBytes(file);
    EXPECT_TRUE(bytes && bytes->starts_with("\xFF\xFE")) << "regedit exports UTF-16";
    const auto store = ParseStore(bytes.value_or(""));
    EXPECT_TRUE(store);
    // A failed parse has already been reported above; the empty store lets the comparison go on
    // without reading a missing result.
    return Values(store.value_or(Store{}), root);
  }

  // Every value and key at and below `root`, by folded path and name.
  static std::map<std::string, Value> Values(const Store& store, const std::string& root) {
    std::map<std::string, Value> values;
    for (const auto& [folded, key] : store.keys) {
      // The backslash in the second check keeps out siblings that only begin alike: for the root
      // Software\VeltrixRead, a key Software\VeltrixReader is not below it.
      if (folded != Folded(root) && !folded.starts_with(Folded(root) + "\\")) continue;
      // Keys get entries of their own, so that a lost key shows even when it has no values. The
      // prefixes keep the two sorts of entry apart.
      values["key " + folded] = {};
      for (const Value& value : key.values) values["value " + folded + "\\" + Folded(value.name)] = value;
    }
    return values;
  }

  // Only writes the file and returns its Wine path; the caller still has to run the tool that
  // imports it.
  static std::string Import(const std::string& name, std::string_view bytes) {
    const std::string file = *prefix_ / name;
    test::WriteBytes(file, bytes);
    return "Z:" + file;
  }

  static test::TempFolder* prefix_;
};

test::TempFolder* StoreAgainstRegedit::prefix_ = nullptr;

TEST_F(StoreAgainstRegedit, WhatWeWriteTheEditorAndRegImportExactly) {
  // Each tool has its own root, so the second cannot pass on what the first one imported.
  const std::pair<const char*, std::vector<std::string>> tools[] = {
      {"Software\\VeltrixByRegedit", {"wine", "regedit", "/S"}},
      {"Software\\VeltrixByReg", {"wine", "reg", "import"}},
  };
  for (const auto& [root, tool] : tools) {
    const std::string key = std::string(root) + "\\Ωmega 日本";
    Store doc;
    const auto Set = [&doc](const std::string& path, std::string_view name, std::uint32_t kind,
                                 std::string_view data) { SetValue(AddKey(doc, path), name, kind, data); };
    Set(key, "Home", 1, Utf16z(u"C:\\Program Files\\POV-Ray\\v3.7\\"));
    Set(key, "Grüße ✓", 1, Utf16z(u"Ωμέγα 日本語 ✓"));
    Set(key, "Quote\"Back\\slash", 1, Utf16z(u"say \"hi\" \\"));
    Set(key, "", 1, Utf16z(u"the default"));
    Set(key, "Lines", 1, Utf16z(u"line1\r\nline2"));
    Set(key, "Expand", 2, Utf16z(u"%USERPROFILE%\\Ω"));
    Set(key, "Multi", 7, Utf16(std::u16string(u"a\0Ω\0\0", 5)));
    Set(key, "Number", 4, std::string("\x2A\0\0\x80", 4));
    Set(key, "Qword", 11, std::string("\x2A\0\0\0\0\0\0\x01", 8));
    // Long enough that the written list has to continue over several lines, which the tools must
    // join again.
    Set(key, "Binary", 3, std::string(300, '\xA5'));
    Set(key, "None", 0, "\x01");
    AddKey(doc, std::string(root) + "\\Empty");
    const std::string bytes = StoreBytes(doc);

    std::vector<std::string> command = tool;
    command.push_back(Import("ours.reg", bytes));
    ASSERT_EQ(RunTool(command), 0) << command[1];
    // Our own bytes are parsed again for the comparison, so both sides went through the same
    // parser and hold the parent keys it adds. What differs then comes from the tool's import or
    // export.
    EXPECT_EQ(Exported(root), Values(*ParseStore(bytes), root)) << command[1];
  }
}

// Lines as the editor's export and a hand editor write them, with lines
// nobody can read among them: we read them as the editor imports them, and
// read the editor's own export of them alike.
TEST_F(StoreAgainstRegedit, WeReadWhatTheEditorImportsAndWhatItExports) {
  const std::u16string lines =
      u"Windows Registry Editor Version 5.00\r\n"
      u"\r\n"
      u"[HKEY_LOCAL_MACHINE\\Software\\VeltrixMachine]\r\n"
      u"\"Machine\"=\"x\"\r\n"
      u"\r\n"
      u"[HKEY_CURRENT_USER\\Software\\VeltrixRead\\A]\r\n"
      u"\"Note\"=\"line1\\nline2\"\r\n"
      u"\"Odd\"=\"a\\qb\"\r\n"
      u"\"Nul\"=\"a\\0b\"\r\n"
      u"\"Broken\"=\"unterminated\r\n"
      u"\"Home\"=\"C:\\\\POV-Ray\\\\\"\r\n"
      u"\"Comment\"=\"x\" ; note\r\n"
      u"\"Trailing\"=\"x\" junk\r\n"
      u"\"Number\"=dword:1 ; note\r\n"
      u"\"Long\"=dword:123456789\r\n"
      u"\"Single\"=hex:1,2,\r\n"
      u"\"Continued\"=hex:01,\\\r\n"
      u"; note\r\n"
      u"\r\n"
      u"  02\r\n"
      u"\"Open\"=hex:01,\\\r\n"
      u"xyz\r\n"
      u"\"Removed\"=-\r\n"
      u"\"Unknown\"=qword:1\r\n"
      u"garbage\r\n"
      u"\"J1\"=\"x\"\r\"J2\"=\"y\"\r\n"
      u"\"Expand\"=hex(2):25,00,41,00,25,00,00,00\r\n"
      u"\"Strings\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"
      u"\"Binary\"=hex:00,ff\r\n"
      u"\"Qword\"=hex(b):2a,00,00,00,00,00,00,00\r\n"
      u"@=\"default\"\r\n"
      u"\r\n"
      u"[hkey_current_user\\Software\\VeltrixRead\\B] ; note\r\n"
      u"\"b\"=\"Ω ✓\"\r\n"
      u"[HKCU\\Software\\VeltrixRead\\C]\r\n"
      u"\"c\"=\"x\"\r\n";
  const std::string bytes = "\xFF\xFE" + Utf16(lines);
  ASSERT_EQ(RunTool({"wine", "regedit", "/S", Import("lines.reg", bytes)}), 0);
  // The same bytes go to the editor and to our parser, so each skipped or accepted line is judged
  // by what the editor did with it.
  const auto ours = ParseStore(bytes);
  ASSERT_TRUE(ours);
  const auto values = Values(*ours, "Software\\VeltrixRead");
  EXPECT_EQ(Exported("Software\\VeltrixRead"), values);
  EXPECT_EQ(values.at("value SOFTWARE\\VELTRIXREAD\\A\\NOTE"), (Value{"Note", 1, Utf16z(u"line1\nline2")}));
  EXPECT_EQ(values.at("value SOFTWARE\\VELTRIXREAD\\A\\"), (Value{"", 1, Utf16z(u"default")}));
  // Three keys, the root with A and B, and fifteen values: fourteen in A, J2 after the lone
  // carriage return and the default value among them, and one in B. The fixed count catches a line
  // that the parser wrongly drops from both sides of the comparison above.
  EXPECT_EQ(values.size(), 18u);
}

}  // namespace
}  // namespace veltrix::platform::regfile

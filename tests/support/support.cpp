/*
 * Carries out the test helpers that need nothing special from the platform: temporary folders,
 * whole-file reads and writes, waiting, and UTF-16 text. Paths travel as UTF-8 strings and pass
 * through NativePath, which each platform defines for itself, before the file system sees them. A
 * TempFolder settles its path once when made, and the names built from it with the slash operator
 * are what tests hand to the other helpers. A failed write throws, while a file that cannot be
 * opened for reading gives nothing.
 */
#include "tests/support/support.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace veltrix::test {

namespace {
// u8string gives UTF-8 whatever the code page, but in its own character type from C++20 on, hence
// the copy.
std::string PathText(const fs::path& path) {
  const auto u8 = path.u8string();
  return std::string(u8.begin(), u8.end());
}
}  // namespace

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit, std::chrono::milliseconds step) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    // The last question catches an event that came between the check above and the deadline. Even
    // a limit of zero asks twice, so done must bear repeated calls.
    if (std::chrono::steady_clock::now() >= deadline) return done();
    std::this_thread::sleep_for(step);
  }
  return true;
}

TempFolder::TempFolder() {
  static std::atomic<unsigned> counter{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  for (;;) {
    std::ostringstream name;
    name << "veltrix-test-" << stamp << '-' << counter++;
    const fs::path candidate = fs::temp_directory_path() / name.str();
    // Answers false when the folder already exists, and the loop then tries the next number; other
    // errors throw. The counter keeps folders of one process apart even when their time stamps are
    // equal.
    if (fs::create_directory(candidate)) {
      path_ = PathText(fs::canonical(candidate));
      // operator/ adds a separator of its own, so the stored path must not end in one.
      if (!path_.empty() && (path_.back() == '/' || path_.back() == '\\')) path_.pop_back();
      return;
    }
  }
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // Files left read-only would stop the removal on Windows.
  for (auto it = fs::recursive_directory_iterator(NativePath(path_), ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ignored);
  }
  // Errors are dropped here and above because a destructor must not throw, so a folder that cannot
  // be removed stays behind silently.
  fs::remove_all(NativePath(path_), ignored);
}

std::string TempFolder::operator/(std::string_view name) const {
  return path_ + Separator() + std::string(name);
}

void WriteBytes(std::string_view path, std::string_view bytes) {
  std::ofstream out(NativePath(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write test file " + std::string(path));
}

std::optional<std::string> ReadBytes(std::string_view path) {
  std::ifstream in(NativePath(path), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  // An empty file gives an empty string, which callers can tell from the nullopt of one that did
  // not open.
  content << in.rdbuf();
  return content.str();
}

bool Exists(std::string_view path) {
  std::error_code ignored;
  // Looks at the name itself and not through it, so a link that points nowhere still exists.
  return fs::exists(fs::symlink_status(NativePath(path), ignored));
}

void MakeFolder(std::string_view path) { fs::create_directories(NativePath(path)); }

std::string Utf16(std::u16string_view text) {
  std::string bytes;
  for (char16_t unit : text) {
    // Low byte first: U+20AC becomes AC 20.
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

std::string Utf16(std::string_view utf8) {
  std::u16string units;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    // A continuation byte (0x80 to 0xBF) cannot start a character and gets length 0, which throws
    // below.
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || i + length > utf8.size()) throw std::invalid_argument("not UTF-8: " + std::string(utf8));
    // The mask keeps the lead byte's payload. For E2 82 AC it leaves 2, and the loop makes that
    // 0x82 and then 0x20AC.
    char32_t c = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(utf8[i + k]);
      if ((next & 0xC0) != 0x80) throw std::invalid_argument("not UTF-8: " + std::string(utf8));
      c = (c << 6) | (next & 0x3F);
    }
    i += length;
    if (c >= 0x10000) {
      // Beyond U+FFFF a character takes two units: U+1F600 less 0x10000 is 0xF600, which gives
      // D83D and DE00.
      units += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      units += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      units += static_cast<char16_t>(c);
    }
  }
  return Utf16(units);
}

std::string Utf16z(std::u16string_view text) { return Utf16(text) + std::string(2, '\0'); }
std::string Utf16z(std::string_view utf8) { return Utf16(utf8) + std::string(2, '\0'); }

std::vector<std::string> Names(std::string_view folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  // A folder that cannot be opened gives an empty list instead of an exception.
  for (const auto& entry : fs::directory_iterator(NativePath(folder), ignored)) {
    names.push_back(PathText(entry.path().filename()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace veltrix::test

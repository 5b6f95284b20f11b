#include "installer/decisions.h"

#include "environment/install_layout.h"
#include "platform/unique_name.h"

namespace veltrix::installer {

namespace {
char Folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Folded(a[i]) != Folded(b[i])) return false;
  }
  return true;
}

// A path as Windows would resolve its spelling: "/" as "\", no repeated or
// trailing separators, no "\\?\" in front. Windows folds only ASCII case in
// names the way a comparison here needs; other letters compare as they are.
std::string Spelled(std::string_view path) {
  if (path.starts_with("\\\\?\\") && !path.starts_with("\\\\?\\UNC\\")) path.remove_prefix(4);
  std::string out;
  for (char c : path) {
    if (c == '/') c = '\\';
    // Repeated separators name the same folder, but not the "\\" of a share.
    if (c == '\\' && !out.empty() && out.back() == '\\' && out.size() > 1) continue;
    out += Folded(c);
  }
  while (out.size() > 1 && out.back() == '\\') out.pop_back();
  return out;
}

std::string_view Leaf(std::string_view path) {
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}
}  // namespace

bool KeepsConfiguration(const std::optional<std::string>& digest, std::string_view recorded) {
  if (!digest) return false;
  if (recorded.empty() || digest->empty()) return true;
  return !SameIgnoringCase(*digest, recorded);
}

bool RestoresConfiguration(bool kept) { return kept; }

bool NamesThisInstallation(const RecordedPath& record, std::string_view folder) {
  if (record.path.empty()) return false;
  if (!SameIgnoringCase(Leaf(record.path), layout::kLauncherProgram)) return false;
  if (record.sameFolder) return *record.sameFolder;
  return Spelled(record.path) == Spelled(std::string(folder) + "\\" + std::string(layout::kLauncherProgram));
}

bool IsLauncherLeftover(std::string_view name) {
  return platform::UniqueNameProcess(name, Leaf(layout::kConfiguration)).has_value();
}

std::string ConfigurationInUseMessage(std::string_view configuration) {
  return "Veltrix cannot be updated while the editor is open: it holds " + std::string(configuration) +
         " open. Close the Veltrix editor, then run the setup again. Nothing has been changed.";
}

}  // namespace veltrix::installer

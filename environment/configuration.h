#pragma once
// The editor configuration on disk, brought in line with the renderer's place.

#include <optional>
#include <string>
#include <string_view>

namespace veltrix {

// The renderer line for the folder the renderer gives, in the configuration's
// code page; nothing when the folder is empty or could not stand in one line
// as the same text (control characters, characters the code page lacks and
// that the folder's 8.3 form does not avoid).
std::optional<std::string> RendererLineFor(std::string_view home);

// The configuration below the install folder (layout::kConfiguration).
std::string ConfigurationPath(std::string_view installFolder);

// The configuration as a start finds it: its name, and the file that name
// stands for in the end (the name itself, unless it is a link).
struct Configuration {
  std::string path;
  std::string file;
};
// Follows a link once; throws std::system_error when it ends at a name the
// launcher's text cannot carry.
Configuration ConfigurationAt(std::string_view path);

// Removes what starts ended part-way left beside the configuration's file,
// as far as no start still has it; the configuration itself is not touched.
void RemoveConfigurationLeftovers(const Configuration& configuration);

// Points the renderer lines of the configuration at `rendererLine` (the bytes
// the file is to hold). A missing or empty configuration is left alone, once
// its attributes are reset like those of every file the launcher tests.
// Writes only when a line changes, and then through a new file that takes
// the old one's place in one step, with the old one's permissions and owner;
// where the folder takes no new file or the file cannot be replaced but can
// be written, rewrites it in place once the new text is complete and its
// room is reserved. Starts take turns under a lock. A start waits on others
// for one short budget in all; one that cannot have its turn in it leaves the
// file as it stands. Just before the new text takes its place, the file must
// still be the version it was made from: when another process (an editor
// still running) saved it meanwhile, the start decides again from what was
// saved, a few times at most, and otherwise leaves it. A configuration that
// is a link stays one: the file it names is rewritten. A hard-linked one
// becomes a file of its own under this name; its other names keep the old
// text. Throws std::system_error naming what failed and the file; the
// configuration is then as it was (unless an in-place rewrite broke off).
void SyncConfiguration(const Configuration& configuration, std::string_view rendererLine);

}  // namespace veltrix

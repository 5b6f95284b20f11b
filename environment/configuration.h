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

// InstallFolder + "\lib\veltrix.cfg".
std::string ConfigurationPath(std::string_view installFolder);

// Removes what starts ended part-way left beside the configuration (beside
// the file it names, when it is a link), as far as no start still has it;
// the configuration itself is not touched.
void RemoveConfigurationLeftovers(std::string_view path);

// Points the renderer lines of the configuration at `rendererLine` (the bytes
// the file is to hold). A missing or empty configuration is left alone, once
// its attributes are reset like those of every file the launcher tests.
// Writes only when a line changes, and then through a new file that takes
// the old one's place in one step, with the old one's permissions and owner;
// where the folder takes no new file or the file cannot be replaced but can
// be written, rewrites it in place once the new text is complete and its
// room is reserved, with the signals that end a process held until it is
// whole. Starts take turns under a lock; one that cannot have it in time
// leaves the file as it stands. A configuration that is a link stays one:
// the file it names is rewritten. A hard-linked one becomes a file of its own
// under this name; its other names keep the old text.
// Throws std::system_error naming what failed and the file; the
// configuration is then as it was (unless an in-place rewrite broke off).
void SyncConfiguration(std::string_view path, std::string_view rendererLine);

}  // namespace veltrix

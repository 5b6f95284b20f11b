#pragma once
// The launcher's one pass: hand-off, working directory, environment, start.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/failure_message.h"

namespace veltrix {

// What the pass needs of the process; each system's entry gathers it.
struct StartInputs {
  std::string installFolder;
  std::string exeName;
  std::string commandText;
};

// Gathers the inputs, runs the pass and ends the process: 0 once the start
// request was issued, 1 after a failure, which is reported first.
[[noreturn]] void Main(const std::function<StartInputs()>& gatherInputs);

// The pass itself, keeping `step` at the step under way for a report of a
// failure, which escapes as an exception.
void Run(const StartInputs& inputs, StartStep& step);

std::string HandOffPath(std::string_view installFolder);
// Removes a hand-off file left with content by the previous start, and a
// link or anything else but a file or a folder that has its name.
void ClearHandOff(std::string_view installFolder);
// Writes the one-line hand-off, as a new file of its own, when the command
// text names a document.
void HandOffDocument(std::string_view installFolder, std::string_view commandText);
// The document path as the hand-off line carries it (trimmed, in the ANSI code
// page), or nothing when it cannot be written there as the same path.
std::optional<std::string> HandOffLine(std::string_view documentPath);

std::string LaunchParameters();
// The runtime's full path; the start request quotes it.
std::string RuntimePath(std::string_view installFolder);

}  // namespace veltrix

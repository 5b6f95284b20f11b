#include "launcher/launcher.h"

#include <exception>
#include <system_error>

#include "environment/environment.h"
#include "environment/install_layout.h"
#include "file_helpers/file_helpers.h"
#include "launcher/failure_message.h"
#include "launcher/message_language.h"
#include "platform/error.h"
#include "platform/code_page.h"
#include "platform/file.h"
#include "platform/names.h"
#include "platform/process.h"
#include "platform/ui_language.h"
#include "platform/zone_mark.h"

namespace veltrix {

namespace {
constexpr std::string_view kTitle = "Veltrix";

std::string WithoutQuotes(std::string_view text) {
  std::string result;
  for (char c : text) {
    if (c != '"') result += c;
  }
  return result;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

std::optional<std::string> AnsiLine(std::string_view text) {
  if (text.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
  return platform::ToAnsiCodePage(text);
}

void Report(std::string_view message) { platform::ShowFailureBox(message, kTitle); }

// The program of the install that carries the mark of a download, if one
// does: looked at only once the start request has failed.
std::string DownloadMarked(const StartInputs& inputs) {
  const std::string runtime = RuntimePath(inputs.installFolder);
  const std::string launcher = LauncherPath(inputs.installFolder, inputs.exeName);
  for (const std::string& program : {runtime, launcher}) {
    if (platform::HasDownloadMark(program)) return program;
  }
  return {};
}
}  // namespace

std::string HandOffPath(std::string_view installFolder) { return layout::Below(installFolder, layout::kHandOff); }

void ClearHandOff(std::string_view installFolder) {
  const std::string path = HandOffPath(installFolder);
  // Starts write the hand-off as a regular file only: a link or a device in its
  // place goes as itself, whatever it points to.
  if (NameItselfHasContent(path) || IsSpecialName(path)) ForceDelete(path);
}

std::optional<std::string> HandOffLine(std::string_view documentPath) {
  if (auto line = AnsiLine(TrimBlanks(documentPath))) return line;
  // A name the code page cannot hold is still reachable by its 8.3 form.
  if (const auto shortPath = platform::ShortPathName(documentPath)) return AnsiLine(TrimBlanks(*shortPath));
  return std::nullopt;
}

void HandOffDocument(std::string_view installFolder, std::string_view commandText) {
  const std::string document = WithoutQuotes(commandText);
  if (!HasContentChangingNothing(document)) return;
  const auto line = HandOffLine(document);
  if (!line) return;
  // A new file of its own: whatever has the name now (the empty file the
  // clean-up keeps, a link made since) goes first, as itself.
  const std::string path = HandOffPath(installFolder);
  ForceDelete(path);
  platform::File file = platform::CreateForWriting(path);
  platform::WriteAll(file, *line + "\r\n");
  platform::Close(file);
}

std::string LaunchParameters() { return std::string(layout::kRuntimeParameters); }

std::string RuntimePath(std::string_view installFolder) { return layout::Below(installFolder, layout::kRuntime); }

void Run(const StartInputs& inputs, StartStep& step) {
  step = StartStep::HandOff;
  ClearHandOff(inputs.installFolder);
  if (!inputs.commandText.empty()) HandOffDocument(inputs.installFolder, inputs.commandText);
  step = StartStep::WorkingFolder;
  platform::SetWorkingDirectory(inputs.installFolder);
  step = StartStep::Configuration;
  PrepareEnvironment(inputs.installFolder, inputs.exeName);
  step = StartStep::Runtime;
  platform::ShellOpen(RuntimePath(inputs.installFolder), LaunchParameters(), "");
}

void Main(const std::function<StartInputs()>& gatherInputs) {
  int exitCode = 1;
  StartInputs inputs;
  StartFailure failure;
  try {
    inputs = gatherInputs();
    Run(inputs, failure.step);
    exitCode = 0;
  } catch (const std::system_error& error) {
    failure.kind = platform::KindOf(error.code());
    if (const auto* named = dynamic_cast<const platform::SystemError*>(&error)) failure.path = named->path();
    failure.technical = error.what();
  } catch (const std::exception& error) {
    failure.technical = error.what();
  } catch (...) {
    failure.technical = "Unexpected failure";
  }
  if (exitCode != 0) {
    failure.installFolder = inputs.installFolder;
    failure.document = std::string(TrimBlanks(WithoutQuotes(inputs.commandText)));
    if (failure.step == StartStep::Runtime) failure.downloadMarked = DownloadMarked(inputs);
    Report(FailureMessage(failure, TextsIn(MessageLanguage(platform::UserInterfaceLanguage()))));
  }
  platform::EndProcess(exitCode);
}

}  // namespace veltrix

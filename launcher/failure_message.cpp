#include "launcher/failure_message.h"

#include <initializer_list>
#include <optional>
#include <utility>

namespace veltrix {

namespace {
using platform::ErrorKind;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The folder to name for a failing path: the install folder for anything in
// it, otherwise the folder that holds the path itself.
std::string FolderOf(const StartFailure& failure) {
  const std::string& install = failure.installFolder;
  const std::string& path = failure.path;
  if (path.empty()) return install;
  if (!install.empty() && path.starts_with(install) &&
      (path.size() == install.size() || IsSeparator(path[install.size()]) || IsSeparator(install.back()))) {
    return install;
  }
  const auto last = path.find_last_of("\\/");
  if (last == std::string::npos || last == 0) return path;
  return path.substr(0, last);
}

std::string FileNameOf(std::string_view path) {
  const auto last = path.find_last_of("\\/");
  return std::string(last == std::string_view::npos ? path : path.substr(last + 1));
}

// The text with each "{placeholder}" replaced by its value, in one pass: a
// value that holds braces itself (a folder's name may) stays as it is.
std::string Filled(std::string_view text, std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
  std::string filled;
  while (!text.empty()) {
    const auto open = text.find('{');
    const auto close = open == std::string_view::npos ? open : text.find('}', open);
    if (close == std::string_view::npos) break;
    filled += text.substr(0, open);
    const std::string_view name = text.substr(open + 1, close - open - 1);
    bool known = false;
    for (const auto& [placeholder, value] : values) {
      if (placeholder == name) {
        filled += value;
        known = true;
        break;
      }
    }
    if (!known) filled += text.substr(open, close - open + 1);
    text.remove_prefix(close + 1);
  }
  filled += text;
  return filled;
}

bool RuntimeCannotRun(const StartFailure& failure) {
  return failure.step == StartStep::Runtime &&
         (failure.kind == ErrorKind::NotFound || failure.kind == ErrorKind::NotAProgram ||
          failure.kind == ErrorKind::AccessDenied);
}

bool FolderNotWritable(const StartFailure& failure) {
  return (failure.step == StartStep::HandOff || failure.step == StartStep::Configuration) &&
         failure.kind == ErrorKind::AccessDenied;
}

// A marked program is the likely cause of a start the system refused, not
// of one whose runtime is simply missing.
bool DownloadMarkInTheWay(const StartFailure& failure) {
  return failure.step == StartStep::Runtime && !failure.downloadMarked.empty() &&
         failure.kind != ErrorKind::NotFound;
}

// The likely cause, where one is known, and the next step.
struct Advice {
  std::optional<Text> cause;
  Text next;
};

Advice AdviceFor(const StartFailure& failure) {
  const bool named = !failure.path.empty();
  switch (failure.kind) {
    case ErrorKind::Antivirus:
      if (named) return {Text::AntivirusCause, Text::AntivirusNext};
      break;
    case ErrorKind::Policy: return {Text::PolicyCause, Text::PolicyNext};
    case ErrorKind::DiskFull:
      return {FolderOf(failure).empty() ? Text::DiskFullCauseNoFolder : Text::DiskFullCause, Text::DiskFullNext};
    case ErrorKind::PathTooLong: return {Text::PathTooLongCause, Text::PathTooLongNext};
    case ErrorKind::InUse:
      if (named) return {Text::InUseCause, Text::InUseNext};
      break;
    default: break;
  }
  if (DownloadMarkInTheWay(failure)) return {Text::DownloadCause, Text::DownloadNext};
  if (RuntimeCannotRun(failure)) return {Text::RuntimeCause, Text::RuntimeNext};
  if (FolderNotWritable(failure)) return {Text::FolderCause, Text::FolderNext};
  return {std::nullopt, Text::OtherNext};
}
}  // namespace

std::string FailureMessage(const StartFailure& failure, const Texts& texts) {
  const auto [cause, next] = AdviceFor(failure);
  const std::string folder = FolderOf(failure);
  const std::string& file = cause == Text::DownloadCause ? failure.downloadMarked : failure.path;
  const std::string name = FileNameOf(failure.path);
  const auto fill = [&](Text text) {
    return Filled(texts(text), {{"document", failure.document}, {"folder", folder}, {"file", file}, {"name", name}});
  };
  const bool withDocument = failure.step == StartStep::HandOff && !failure.document.empty();
  std::string message = fill(withDocument ? Text::CouldNotStartWithDocument : Text::CouldNotStart) + "\n\n";
  if (cause) message += fill(*cause) + "\n\n";
  message += fill(next) + "\n\n";
  message += failure.technical;
  return message;
}

}  // namespace veltrix

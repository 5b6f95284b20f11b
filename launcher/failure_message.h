#pragma once
// What a user is told when a start fails: what could not be done, the likely
// cause and one thing to do about it, then the failure as the system put it.

#include <functional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace veltrix {

// The step of a start that was under way when it failed.
enum class StartStep {
  Inputs,          // finding the launcher's own folder and command line
  HandOff,         // writing the hand-off file for the document
  WorkingFolder,   // making the install folder the working folder
  Configuration,   // recording the install and updating the configuration
  Runtime,         // the start request for the Java runtime
};

struct StartFailure {
  StartStep step = StartStep::Inputs;
  platform::ErrorKind kind = platform::ErrorKind::Other;
  std::string installFolder;  // empty when not known yet
  std::string document;       // the document being opened; empty when none
  std::string path;           // what the failure names; empty when it names nothing
  std::string technical;      // the failure's own description, shown as it stands
  std::string downloadMarked; // a program of the install marked as downloaded; empty when none
};

// The messages of the string tables (resources/messages/*.rc), by number.
// Their placeholders: {document}, {folder}, {file} (a path), {name} (a file's name).
enum class Text : unsigned {
  CouldNotStart = 1,
  CouldNotStartWithDocument,
  DiskFullCause,
  DiskFullCauseNoFolder,
  DiskFullNext,
  RuntimeCause,
  RuntimeNext,
  FolderCause,
  FolderNext,
  AntivirusCause,
  AntivirusNext,
  PolicyCause,
  PolicyNext,
  DownloadCause,
  DownloadNext,
  PathTooLongCause,
  PathTooLongNext,
  InUseCause,
  InUseNext,
  OtherNext,
  Last = OtherNext,
};

// One language's table: the text of a message, placeholders unfilled.
using Texts = std::function<std::string(Text)>;

// Paragraphs separated by an empty line; the last is `technical`.
std::string FailureMessage(const StartFailure& failure, const Texts& texts);

}  // namespace veltrix

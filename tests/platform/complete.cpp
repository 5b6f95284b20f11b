// Every function the platform's headers declare, by its address, in an
// object each test program links: an implementation of the platform (the
// Windows layer, the double, the scripted volume for the files) that lacks
// one fails the link with an undefined reference naming it, whether or not
// the program calls it.

#include <tuple>

#include "platform/clock.h"
#include "platform/code_page.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/file_version.h"
#include "platform/names.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/replace.h"
#include "platform/ui_language.h"
#include "platform/unique_name.h"
#include "platform/utf16.h"
#include "platform/zone_mark.h"

namespace veltrix::platform {

using EveryFunction = std::tuple<
    // clock.h
    decltype(&Now), decltype(&SleepFor),
    // code_page.h
    decltype(&ToAnsiCodePage), decltype(&AnsiLeadBytes),
    // error.h
    decltype(&LastError), decltype(&ErrorText), decltype(&SystemCategory), decltype(&ThrowSystemError),
    decltype(&KindOf), decltype(&KindOfSystemCode), decltype(&KindOfErrno),
    // file.h
    decltype(&OpenForReading), decltype(&CreateForWriting), decltype(&ReadSome), decltype(&WriteAll),
    decltype(&CopyRange), decltype(&FlushToDisk), decltype(&Close), decltype(&OpenForUpdate),
    decltype(&EndFileHere), decltype(&SeekTo), decltype(&ReserveLength), decltype(&LockWithin),
    decltype(&IsSharingViolation),
    // file_version.h
    decltype(&VersionOf), decltype(&VersionAt),
    // names.h
    decltype(&RegularFileLength), decltype(&ResetAttributes), decltype(&LookUpName),
    decltype(&ResetNameAttributes), decltype(&RemoveFile), decltype(&LinkTarget), decltype(&ShortPathName),
    // process.h
    decltype(&InstallFolder), decltype(&ExeName), decltype(&SetWorkingDirectory), decltype(&ShellOpen),
    decltype(&ShowFailureBox), decltype(&EndProcess),
    // registry.h
    decltype(&CloseRegistryKey), decltype(&CreateRegistryKey), decltype(&OpenRegistryKey),
    decltype(&QueryRegistryValue), decltype(&SetRegistryValue),
    // replace.h
    decltype(&CreateFileBeside), decltype(&DiscardFileBeside), decltype(&RemoveLeftoversBeside),
    decltype(&CreateScratchFile), decltype(&CarryIdentity), decltype(&MayReplace), decltype(&MoveOver),
    decltype(&IsSharingConflict),
    // ui_language.h
    decltype(&UserInterfaceLanguage), decltype(&MessageText),
    // unique_name.h
    decltype(&UniqueName), decltype(&UniqueNamePattern), decltype(&UniqueNameProcess),
    // utf16.h
    decltype(&Utf16leFromUtf8), decltype(&Utf8FromUtf16le), decltype(&IsWellFormedUtf8),
    decltype(&Utf16FromWtf8), decltype(&Wtf8FromUtf16), decltype(&Utf16leFromWtf8), decltype(&Wtf8FromUtf16le),
    // zone_mark.h
    decltype(&ZoneOf), decltype(&HasDownloadMark)>;

// Not static, so that no build leaves it out.
extern const EveryFunction kEveryFunction;
const EveryFunction kEveryFunction(
    &Now, &SleepFor,
    &ToAnsiCodePage, &AnsiLeadBytes,
    &LastError, &ErrorText, &SystemCategory, &ThrowSystemError, &KindOf, &KindOfSystemCode, &KindOfErrno,
    &OpenForReading, &CreateForWriting, &ReadSome, &WriteAll, &CopyRange, &FlushToDisk, &Close, &OpenForUpdate,
    &EndFileHere, &SeekTo, &ReserveLength, &LockWithin, &IsSharingViolation,
    &VersionOf, &VersionAt,
    &RegularFileLength, &ResetAttributes, &LookUpName, &ResetNameAttributes, &RemoveFile, &LinkTarget,
    &ShortPathName,
    &InstallFolder, &ExeName, &SetWorkingDirectory, &ShellOpen, &ShowFailureBox, &EndProcess,
    &CloseRegistryKey, &CreateRegistryKey, &OpenRegistryKey, &QueryRegistryValue, &SetRegistryValue,
    &CreateFileBeside, &DiscardFileBeside, &RemoveLeftoversBeside, &CreateScratchFile, &CarryIdentity,
    &MayReplace, &MoveOver, &IsSharingConflict,
    &UserInterfaceLanguage, &MessageText,
    &UniqueName, &UniqueNamePattern, &UniqueNameProcess,
    &Utf16leFromUtf8, &Utf8FromUtf16le, &IsWellFormedUtf8, &Utf16FromWtf8, &Wtf8FromUtf16, &Utf16leFromWtf8,
    &Wtf8FromUtf16le,
    &ZoneOf, &HasDownloadMark);

}  // namespace veltrix::platform

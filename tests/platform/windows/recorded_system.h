/*
 * Pairs a declaration with a macro for each redirected call: the Recorded function has the
 * parameters and result of the system's own, and the macro turns the system's name into it from
 * there on. Control then runs from the calling source into the Recorded function and, where no
 * scripted answer applies, on to the real one. A source that defines VELTRIX_RECORDER_ITSELF
 * before the include gets the declarations without the macros, so the names it calls still mean
 * the system. Compiled as C, the header gives only the system includes, and calls go straight to
 * Windows.
 */
#pragma once
// Force-included (-include) into a test-only build of platform/windows: each
// system function the layer calls goes to a recorder (recorder.cpp) that logs
// its arguments and forwards to the real call, or answers as a test scripted
// it. The product's sources are compiled unchanged; only the names they call
// are redirected, after every system header has declared the real ones.

#include <windows.h>
// After <windows.h>, which they build on.
#include <aclapi.h>
#include <objbase.h>
#include <shellapi.h>

#ifdef __cplusplus
// These stand in the global namespace because a macro ignores qualification: ::CreateFileW becomes
// ::RecordedCreateFileW, which has to resolve there.
HANDLE RecordedCreateFileW(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
BOOL RecordedSetFileInformationByHandle(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);
BOOL RecordedGetFileInformationByHandle(HANDLE, LPBY_HANDLE_FILE_INFORMATION);
BOOL RecordedGetFileInformationByHandleEx(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);
BOOL RecordedLockFileEx(HANDLE, DWORD, DWORD, DWORD, DWORD, LPOVERLAPPED);
BOOL RecordedReadFile(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
BOOL RecordedWriteFile(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
BOOL RecordedSetEndOfFile(HANDLE);
BOOL RecordedFlushFileBuffers(HANDLE);
DWORD RecordedGetFileType(HANDLE);
DWORD RecordedGetFileAttributesW(LPCWSTR);
BOOL RecordedGetFileAttributesExW(LPCWSTR, GET_FILEEX_INFO_LEVELS, LPVOID);
BOOL RecordedSetFileAttributesW(LPCWSTR, DWORD);
BOOL RecordedDeleteFileW(LPCWSTR);
BOOL RecordedRemoveDirectoryW(LPCWSTR);
DWORD RecordedGetTempPathW(DWORD, LPWSTR);
DWORD RecordedGetFinalPathNameByHandleW(HANDLE, LPWSTR, DWORD, DWORD);
// The security pair answers with the error code itself, ERROR_SUCCESS being 0, and not with FALSE
// and a last error as the file calls do.
DWORD RecordedGetSecurityInfo(HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID*, PSID*, PACL*, PACL*,
                              PSECURITY_DESCRIPTOR*);
DWORD RecordedSetSecurityInfo(HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID, PSID, PACL, PACL);
DWORD RecordedFormatMessageW(DWORD, LPCVOID, DWORD, DWORD, LPWSTR, DWORD, va_list*);
LANGID RecordedGetUserDefaultUILanguage();
LANGID RecordedGetUserDefaultLangID();
LCID RecordedGetUserDefaultLCID();
LANGID RecordedGetSystemDefaultUILanguage();
LANGID RecordedGetThreadUILanguage();
// This one takes the type before the name and FindResourceW the name before the type. Both are
// LPCWSTR, so the compiler cannot notice a swap.
HRSRC RecordedFindResourceExW(HMODULE, LPCWSTR, LPCWSTR, WORD);
HRSRC RecordedFindResourceW(HMODULE, LPCWSTR, LPCWSTR);
int RecordedLoadStringW(HINSTANCE, UINT, LPWSTR, int);
UINT RecordedGetACP();
BOOL RecordedGetCPInfoExW(UINT, DWORD, LPCPINFOEXW);
int RecordedWideCharToMultiByte(UINT, DWORD, LPCWCH, int, LPSTR, int, LPCCH, LPBOOL);
BOOL RecordedShellExecuteExW(SHELLEXECUTEINFOW*);
HRESULT RecordedCoInitializeEx(LPVOID, DWORD);
int RecordedMessageBoxW(HWND, LPCWSTR, LPCWSTR, UINT);
DWORD RecordedGetModuleFileNameW(HMODULE, LPWSTR, DWORD);
// The registry calls, too, return their error as the result, so a scripted failure comes back as
// the LSTATUS.
LSTATUS RecordedRegCreateKeyExW(HKEY, LPCWSTR, DWORD, LPWSTR, DWORD, REGSAM, const LPSECURITY_ATTRIBUTES, PHKEY,
                                LPDWORD);
LSTATUS RecordedRegOpenKeyExW(HKEY, LPCWSTR, DWORD, REGSAM, PHKEY);
LSTATUS RecordedRegQueryValueExW(HKEY, LPCWSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD);
LSTATUS RecordedRegSetValueExW(HKEY, LPCWSTR, DWORD, DWORD, const BYTE*, DWORD);

// The recorder itself calls the real functions.
#ifndef VELTRIX_RECORDER_ITSELF
#define CreateFileW RecordedCreateFileW
// The macros have no parameter list, so they also catch a name whose address is taken. Under
// UNICODE a plain CreateFile expands to CreateFileW and, scanned again, to the Recorded name; the
// A forms are left alone.
#define SetFileInformationByHandle RecordedSetFileInformationByHandle
#define GetFileInformationByHandle RecordedGetFileInformationByHandle
// Macros match whole tokens, so the one for GetFileInformationByHandle does not touch the Ex name,
// which needs its own line.
#define GetFileInformationByHandleEx RecordedGetFileInformationByHandleEx
#define LockFileEx RecordedLockFileEx
#define ReadFile RecordedReadFile
#define WriteFile RecordedWriteFile
#define SetEndOfFile RecordedSetEndOfFile
#define FlushFileBuffers RecordedFlushFileBuffers
#define GetFileType RecordedGetFileType
#define GetFileAttributesW RecordedGetFileAttributesW
#define GetFileAttributesExW RecordedGetFileAttributesExW
#define SetFileAttributesW RecordedSetFileAttributesW
#define DeleteFileW RecordedDeleteFileW
#define RemoveDirectoryW RecordedRemoveDirectoryW
#define GetTempPathW RecordedGetTempPathW
#define GetFinalPathNameByHandleW RecordedGetFinalPathNameByHandleW
#define GetSecurityInfo RecordedGetSecurityInfo
#define SetSecurityInfo RecordedSetSecurityInfo
#define FormatMessageW RecordedFormatMessageW
#define GetUserDefaultUILanguage RecordedGetUserDefaultUILanguage
#define GetUserDefaultLangID RecordedGetUserDefaultLangID
#define GetUserDefaultLCID RecordedGetUserDefaultLCID
#define GetSystemDefaultUILanguage RecordedGetSystemDefaultUILanguage
#define GetThreadUILanguage RecordedGetThreadUILanguage
#define FindResourceExW RecordedFindResourceExW
#define FindResourceW RecordedFindResourceW
#define LoadStringW RecordedLoadStringW
#define GetACP RecordedGetACP
#define GetCPInfoExW RecordedGetCPInfoExW
#define WideCharToMultiByte RecordedWideCharToMultiByte
#define ShellExecuteExW RecordedShellExecuteExW
#define CoInitializeEx RecordedCoInitializeEx
#define MessageBoxW RecordedMessageBoxW
#define GetModuleFileNameW RecordedGetModuleFileNameW
#define RegCreateKeyExW RecordedRegCreateKeyExW
#define RegOpenKeyExW RecordedRegOpenKeyExW
#define RegQueryValueExW RecordedRegQueryValueExW
#define RegSetValueExW RecordedRegSetValueExW
#endif
#endif

// Test-only: makes a key of the current user's registry one that nobody may
// open (a security descriptor with an empty access list), or lifts that again
// and removes the key.
//   regdeny.exe lock <key path below HKEY_CURRENT_USER>
//   regdeny.exe unlock <key path below HKEY_CURRENT_USER>

#include <windows.h>

#include <string_view>

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 120;
  const std::wstring_view action = argv[1];
  SECURITY_DESCRIPTOR descriptor;
  InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
  ACL empty;
  InitializeAcl(&empty, sizeof empty, ACL_REVISION);
  if (action == L"lock") {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, argv[2], 0, nullptr, 0, WRITE_DAC, nullptr, &key, nullptr) != ERROR_SUCCESS) {
      return 121;
    }
    SetSecurityDescriptorDacl(&descriptor, TRUE, &empty, FALSE);
    const LONG status = RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &descriptor);
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? 0 : 122;
  }
  if (action == L"unlock") {
    HKEY key = nullptr;
    // The owner may always change the access list.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, argv[2], 0, WRITE_DAC, &key) != ERROR_SUCCESS) return 0;
    SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE);  // no list: everyone may
    RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &descriptor);
    RegCloseKey(key);
    return RegDeleteKeyW(HKEY_CURRENT_USER, argv[2]) == ERROR_SUCCESS ? 0 : 123;
  }
  return 120;
}

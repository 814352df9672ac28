#include "platform/windows/folder_rights.h"

#include <windows.h>
#include <aclapi.h>

#include <vector>

namespace tarnwick::platform {

namespace {

// What lets someone put their own file in place of ours, plant one, or give
// themselves that right. Generic rights stand in inheritable entries.
constexpr ACCESS_MASK kChangeRights = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD | FILE_WRITE_DATA |
                                      FILE_APPEND_DATA | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                      GENERIC_ALL | MAXIMUM_ALLOWED;

bool IsAdministratorsOrSystem(PSID sid) {
  return IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || IsWellKnownSid(sid, WinLocalSystemSid);
}

// Who may hold change rights: the user, Administrators, SYSTEM, and the
// stand-ins for whoever creates or owns a file (that is, the user).
bool IsTrusted(PSID sid, PSID user) {
  return EqualSid(sid, user) || IsAdministratorsOrSystem(sid) || IsWellKnownSid(sid, WinCreatorOwnerSid) ||
         IsWellKnownSid(sid, WinCreatorOwnerRightsSid);
}

// The SID of an access-allowed entry of any kind, or none for other entries.
PSID AllowedSid(const ACE_HEADER* header) {
  switch (header->AceType) {
    case ACCESS_ALLOWED_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_ACE_TYPE:
      return const_cast<DWORD*>(&reinterpret_cast<const ACCESS_ALLOWED_ACE*>(header)->SidStart);
    case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE: {
      // The SID follows the object type GUIDs that the flags say are there.
      const auto* ace = reinterpret_cast<const ACCESS_ALLOWED_OBJECT_ACE*>(header);
      const auto* at = reinterpret_cast<const BYTE*>(&ace->ObjectType);
      if (ace->Flags & ACE_OBJECT_TYPE_PRESENT) at += sizeof(GUID);
      if (ace->Flags & ACE_INHERITED_OBJECT_TYPE_PRESENT) at += sizeof(GUID);
      return const_cast<BYTE*>(at);
    }
    default: return nullptr;
  }
}

ACCESS_MASK AllowedMask(const ACE_HEADER* header) {
  // Every allowed kind begins with the header and the mask.
  return reinterpret_cast<const ACCESS_ALLOWED_ACE*>(header)->Mask;
}

std::vector<BYTE> CurrentUserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  std::vector<BYTE> sid;
  if (size != 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    const PSID found = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    sid.assign(static_cast<BYTE*>(found), static_cast<BYTE*>(found) + GetLengthSid(found));
  }
  CloseHandle(token);
  return sid;
}

}  // namespace

bool OnlyTrustedMayChange(const void* securityDescriptor, const void* user) {
  const auto descriptor = const_cast<PSECURITY_DESCRIPTOR>(securityDescriptor);
  const auto userSid = const_cast<PSID>(user);
  if (descriptor == nullptr || userSid == nullptr || !IsValidSid(userSid)) return false;

  PSID owner = nullptr;
  BOOL ownerDefaulted = FALSE;
  if (!GetSecurityDescriptorOwner(descriptor, &owner, &ownerDefaulted) || owner == nullptr) return false;
  if (!EqualSid(owner, userSid) && !IsAdministratorsOrSystem(owner)) return false;

  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted)) return false;
  if (!present || dacl == nullptr) return false;  // no DACL: everyone may do everything

  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(dacl, i, &entry)) return false;
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    const PSID sid = AllowedSid(header);
    if (sid == nullptr) continue;  // a deny entry only takes rights away
    if ((AllowedMask(header) & kChangeRights) != 0 && !IsTrusted(sid, userSid)) return false;
  }
  return true;
}

bool OnlyTrustedMayChangeFolder(const std::filesystem::path& dir) {
  const std::vector<BYTE> user = CurrentUserSid();
  if (user.empty()) return false;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD rc = GetNamedSecurityInfoW(dir.c_str(), SE_FILE_OBJECT,
                                         OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                         nullptr, nullptr, &descriptor);
  if (rc != ERROR_SUCCESS || descriptor == nullptr) return false;
  const bool trusted = OnlyTrustedMayChange(descriptor, user.data());
  LocalFree(descriptor);
  return trusted;
}

}  // namespace tarnwick::platform

// Settings beside the program only in a folder that nobody but the user (and
// Administrators, SYSTEM) may change: the owner and DACL decide.

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/windows/folder_rights.h"
#include "platform/windows/wide_text.h"

namespace tarnwick::platform {
namespace {

constexpr const wchar_t* kUser = L"S-1-5-21-1000-2000-3000-1001";
constexpr const wchar_t* kOtherUser = L"S-1-5-21-1000-2000-3000-1002";

// A security descriptor and a SID made from their text forms.
class Sddl {
 public:
  explicit Sddl(const std::wstring& text) {
    ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1, &descriptor_, nullptr);
  }
  ~Sddl() { LocalFree(descriptor_); }
  Sddl(const Sddl&) = delete;
  Sddl& operator=(const Sddl&) = delete;
  const void* get() const { return descriptor_; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

class Sid {
 public:
  explicit Sid(const wchar_t* text) { ConvertStringSidToSidW(text, &sid_); }
  ~Sid() { LocalFree(sid_); }
  Sid(const Sid&) = delete;
  Sid& operator=(const Sid&) = delete;
  const void* get() const { return sid_; }

 private:
  PSID sid_ = nullptr;
};

struct RightsCase {
  const char* name;
  std::wstring sddl;  // {U}: the user, {O}: another user
  bool trusted;
};

std::wstring Expand(std::wstring text) {
  for (const auto& [key, value] : {std::pair<std::wstring, std::wstring>{L"{U}", kUser}, {L"{O}", kOtherUser}}) {
    for (auto at = text.find(key); at != std::wstring::npos; at = text.find(key)) text.replace(at, key.size(), value);
  }
  return text;
}

// The user's profile as Windows makes it: the user, SYSTEM and Administrators.
const std::wstring kProfile = L"O:{U}D:(A;OICI;FA;;;{U})(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

TEST(WindowsFolderRights, OnlyTheUserAdministratorsAndSystemMayChangeTheFolder) {
  const RightsCase cases[] = {
      {"a folder in the user's profile", kProfile, true},
      {"made by an elevated program: Administrators own it", L"O:BAD:(A;OICI;FA;;;{U})(A;OICI;FA;;;BA)", true},
      {"others may read and run", kProfile + L"(A;OICI;0x1200a9;;;BU)(A;;FR;;;WD)", true},
      {"the creator's entry for new files", kProfile + L"(A;OICIIO;GA;;;CO)", true},
      {"a deny entry for everyone", kProfile + L"(D;;FA;;;WD)", true},
      {"under C:\\ : Authenticated Users may modify", kProfile + L"(A;OICI;0x1301bf;;;AU)", false},
      {"under C:\\ : Users may create folders", kProfile + L"(A;CI;0x4;;;BU)", false},
      {"Everyone full control", kProfile + L"(A;OICI;FA;;;WD)", false},
      {"another user may delete files in it", kProfile + L"(A;;0x40;;;{O})", false},
      {"new files would be writable by Users", kProfile + L"(A;OIIO;GW;;;BU)", false},
      {"another user may change its DACL", kProfile + L"(A;;WD;;;{O})", false},
      {"another user owns it", L"O:{O}D:(A;OICI;FA;;;{U})(A;OICI;FA;;;{O})", false},
  };
  const Sid user(kUser);
  ASSERT_NE(user.get(), nullptr);
  for (const RightsCase& c : cases) {
    const Sddl descriptor(Expand(c.sddl));
    ASSERT_NE(descriptor.get(), nullptr) << c.name;
    EXPECT_EQ(OnlyTrustedMayChange(descriptor.get(), user.get()), c.trusted) << c.name;
  }

  // No DACL at all: everyone may do everything. Made by hand, as Wine's
  // SDDL reader turns "D:NO_ACCESS_CONTROL" into an empty DACL instead.
  SECURITY_DESCRIPTOR open{};
  ASSERT_TRUE(InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION));
  ASSERT_TRUE(SetSecurityDescriptorOwner(&open, const_cast<void*>(user.get()), FALSE));
  ASSERT_TRUE(SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE));
  EXPECT_FALSE(OnlyTrustedMayChange(&open, user.get())) << "no DACL";
  // An empty DACL lets nobody in: nobody else may change anything.
  const Sddl empty(Expand(L"O:{U}D:"));
  EXPECT_TRUE(OnlyTrustedMayChange(empty.get(), user.get())) << "empty DACL";
}

// What the file system says under Wine: it makes a folder's owner and DACL
// from the Unix owner and mode bits (unless a program set a DACL, which it
// keeps), so a folder that others may write (mode 0777) shows Everyone with
// write rights. On Windows a fresh temporary folder inherits the profile's.
TEST(WindowsFolderRights, AFolderOpenToEveryoneIsRefusedAndTheUsersOwnIsTaken) {
  wchar_t base[MAX_PATH];
  ASSERT_NE(GetTempPathW(MAX_PATH, base), 0u);
  const std::filesystem::path own = std::filesystem::path(base) / (L"tarnwick-rights-" + std::to_wstring(GetCurrentProcessId()));
  std::filesystem::create_directories(own);
  EXPECT_TRUE(OnlyTrustedMayChangeFolder(own)) << "a new folder in the user's temporary folder";

  // Everyone full control, set through the API as a user of Windows would.
  const Sddl open(L"D:P(A;OICI;FA;;;WD)");
  ASSERT_NE(open.get(), nullptr);
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(const_cast<void*>(open.get()), &present, &dacl, &defaulted));
  const DWORD set = SetNamedSecurityInfoW(const_cast<wchar_t*>(own.c_str()), SE_FILE_OBJECT,
                                          DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                          nullptr, dacl, nullptr);
  if (set != ERROR_SUCCESS) {
    std::filesystem::remove_all(own);
    GTEST_SKIP() << "this file system keeps no DACL (SetNamedSecurityInfo: " << set << ")";
  }
  EXPECT_FALSE(OnlyTrustedMayChangeFolder(own)) << "Everyone may write it";
  std::filesystem::remove_all(own);
  EXPECT_FALSE(OnlyTrustedMayChangeFolder(own)) << "a folder that is not there";
}

}  // namespace
}  // namespace tarnwick::platform

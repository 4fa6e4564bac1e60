#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/windows/windows_test_drive.h"
#include "platform/windows/windows_host.h"

namespace tarvolt::platform {
namespace {

using Found = DriveOrigin::Found;
using windows_testing::give_text;

// What the host tells of a drive that is not there: the variable, its value
// or the system's drive that stands in, and what the look at it found. The
// table has no disk behind it; only TARVOLT_DRIVE_D is set, to "D:\bbs".
TEST(WindowsDriveOrigin, TellsTheVariableItsValueAndWhatWasFound) {
  struct Case {
    char drive;
    DWORD attributes;  // or INVALID_FILE_ATTRIBUTES and the error below
    DWORD error;
    std::optional<std::string> value;
    std::string stand_in;
    Found found;
  };
  const Case cases[] = {
      {'D', FILE_ATTRIBUTE_ARCHIVE, 0, R"(D:\bbs)", "", Found::no_directory},
      {'D', INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND, R"(D:\bbs)", "", Found::nothing},
      {'D', FILE_ATTRIBUTE_DIRECTORY, 0, R"(D:\bbs)", "", Found::directory},
      {'E', INVALID_FILE_ATTRIBUTES, ERROR_INVALID_DRIVE, std::nullopt,
       "the system's drive E:", Found::nothing},
      {'E', INVALID_FILE_ATTRIBUTES, ERROR_ACCESS_DENIED, std::nullopt,
       "the system's drive E:", Found::unreachable},
  };
  for (const Case& c : cases) {
    WindowsCalls calls;
    calls.get_environment_variable = [](LPCWSTR name, LPWSTR buffer, DWORD size) -> DWORD {
      if (std::wstring_view(name) == L"TARVOLT_DRIVE_D") return give_text(L"D:\\bbs", buffer, size);
      SetLastError(ERROR_ENVVAR_NOT_FOUND);
      return 0;
    };
    calls.get_full_path_name = [](LPCWSTR path, DWORD size, LPWSTR buffer, LPWSTR*) {
      return give_text(path, buffer, size);
    };
    std::wstring looked_at;
    calls.get_file_attributes = [&](LPCWSTR path) {
      looked_at = path;
      SetLastError(c.error);
      return c.attributes;
    };
    WindowsHost host(calls);
    const std::optional<DriveOrigin> origin = host.drive_origin(c.drive);
    ASSERT_TRUE(origin) << c.drive;
    EXPECT_EQ(origin->variable, std::string("TARVOLT_DRIVE_") + c.drive);
    EXPECT_EQ(origin->value, c.value) << c.drive;
    EXPECT_EQ(origin->stand_in, c.stand_in) << c.drive;
    EXPECT_EQ(static_cast<int>(origin->found), static_cast<int>(c.found)) << c.drive << c.error;
    EXPECT_EQ(origin->words.has_value(), c.found == Found::unreachable) << c.drive << c.error;
    // A drive's own root is looked at with its backslash, a mapped folder without.
    EXPECT_EQ(looked_at, c.drive == 'E' ? LR"(\\?\E:\)" : LR"(\\?\D:\bbs)");
  }
}

// A folder named as a device (AUX, CON, COM1, also with an extension) is
// the folder the variable names, as its drive root is: the look after the
// drive was found missing goes to that folder, never to the device.
TEST(WindowsDriveOrigin, AFolderNamedAsADeviceIsLookedAtAsTheFolder) {
  const std::wstring_view values[] = {LR"(C:\bbs\aux)", LR"(C:\bbs\CON)", LR"(C:\bbs\com1)",
                                      LR"(C:\bbs\aux.txt)", LR"(C:\bbs\aux\)"};
  for (const std::wstring_view value : values) {
    // The system's own GetFullPathNameW, which makes a last name AUX the
    // device \\.\AUX. The folder is not there; anything else answers as a
    // file, as a device would.
    WindowsCalls calls;
    calls.get_environment_variable = [value](LPCWSTR name, LPWSTR buffer, DWORD size) -> DWORD {
      if (std::wstring_view(name) == L"TARVOLT_DRIVE_D") return give_text(value, buffer, size);
      SetLastError(ERROR_ENVVAR_NOT_FOUND);
      return 0;
    };
    std::vector<std::wstring> looked_at;
    std::wstring folder = LR"(\\?\)" + std::wstring(value);
    if (folder.ends_with(L'\\')) folder.pop_back();
    calls.get_file_attributes = [&](LPCWSTR path) -> DWORD {
      looked_at.emplace_back(path);
      if (looked_at.back() != folder) return FILE_ATTRIBUTE_ARCHIVE;
      SetLastError(ERROR_PATH_NOT_FOUND);
      return INVALID_FILE_ATTRIBUTES;
    };
    WindowsHost host(calls);
    const std::optional<DriveOrigin> origin = host.drive_origin('D');
    const std::string label(value.begin(), value.end());
    ASSERT_TRUE(origin) << label;
    EXPECT_EQ(origin->value, label);
    EXPECT_EQ(static_cast<int>(origin->found), static_cast<int>(Found::nothing)) << label;
    EXPECT_EQ(looked_at, std::vector<std::wstring>{folder}) << label;
  }
}

}  // namespace
}  // namespace tarvolt::platform

#include "channels/canonical_path.h"

#include <gtest/gtest.h>

#include <string>

#include "channels/testing/channels_fixture.h"
#include "errors/error_codes.h"
#include "platform/testing/memory_host.h"

namespace tarvolt {
namespace {

struct PathCase {
  std::string path;
  std::string canonical;  // empty when `error` is expected
  ErrorCode error = 0;
};

// Drive C: stands in \SP\CFG; D: at its root; E: cannot tell its directory.
class CanonicalPath : public testing::Test {
 protected:
  CanonicalPath() {
    host.set_drive('C', "SP\\CFG");
    host.set_drive('D');
    host.set_drive('E', std::nullopt);
  }

  void check(const std::vector<PathCase>& cases) {
    for (const PathCase& c : cases) {
      SCOPED_TRACE("path: " + c.path);
      Text canonical;
      const ErrorCode error = raised_by([&] { canonical = canonical_path(host, c.path); });
      EXPECT_EQ(error, c.error);
      EXPECT_EQ(canonical, c.canonical);
    }
  }

  platform::MemoryHost host;
};

// "C:\" and n components of eight bytes: 3 + 9n - 1 bytes.
std::string deep(int components) {
  std::string path = "c:";
  for (int i = 0; i < components; ++i) path += "\\abcdefgh";
  return path;
}

TEST_F(CanonicalPath, DriveAndCurrentDirectory) {
  check({
      {"c:\\sp\\cfg\\greeting.sp", "C:\\SP\\CFG\\GREETING.SP"},
      {"greeting.sp", "C:\\SP\\CFG\\GREETING.SP"},
      {"\\x", "C:\\X"},
      {"/x", "C:/X"},
      {"d:x", "D:\\X"},
      {"D:x", "D:\\X"},
      {"d:", "D:\\"},
      {"e:\\x", "E:\\X"},  // an absolute path needs no current directory
      {"e:x", "", error::device_unavailable},
      {"q:x", "", error::device_unavailable},
      {"q:a*b", "", error::device_unavailable},  // the drive comes before the name
      {"1:x", "", error::device_unavailable},
  });
}

TEST_F(CanonicalPath, BytesAndSeparators) {
  check({
      {"\\a/b\\c", "C:\\A/B\\C"},
      {"x/", "C:\\SP\\CFG\\X/"},
      {"\\a b\\c d.e f", "C:\\A B\\C D.E F"},
      {"\\\xE9t\xE9~!", "C:\\\xE9T\xE9~!"},  // only a to z change
      {"\\\x7F", "C:\\\x7F"},
  });
}

TEST_F(CanonicalPath, EightDotThreeNames) {
  check({
      {"\\abcdefgh", "C:\\ABCDEFGH"},
      {"\\abcdefghi", "C:\\ABCDEFGH.I"},
      {"\\abcdefghijklmn", "C:\\ABCDEFGH.IJK"},
      {"\\abc.defgh", "C:\\ABC.DEF"},
      {"\\abc.", "C:\\ABC."},
      {"\\abcdefghijkl\\x", "C:\\ABCDEFGH.IJK\\X"},
      {"\\abcdefgh.ijk", "C:\\ABCDEFGH.IJK"},
      // The full stop put in before the ninth byte is the component's one.
      {"\\abcdefghij.txt", "", error::bad_file_name},
  });
}

TEST_F(CanonicalPath, DotComponents) {
  check({
      {"..\\run\\name.dat", "C:\\SP\\RUN\\NAME.DAT"},
      {".\\x", "C:\\SP\\CFG\\X"},
      {"./x", "C:\\SP\\CFG/X"},
      {"..\\..\\x", "C:\\X"},
      {"\\sp\\..", "C:\\"},
      {"\\sp\\.", "C:\\SP"},
      {"\\a\\b\\..\\..\\c", "C:\\C"},
      {"\\..", "", error::bad_file_name},
      {"..\\..\\..\\x", "", error::bad_file_name},
      {"d:..", "", error::bad_file_name},
      {"\\...", "", error::bad_file_name},
      {"\\.x", "", error::bad_file_name},
      {"\\..x", "", error::bad_file_name},
      {"\\a.b.c", "", error::bad_file_name},
  });
}

TEST_F(CanonicalPath, BadBytes) {
  for (const char byte : std::string("\"+,:;<=>[]|*?\x01\x1F\t")) {
    check({{std::string("\\a") + byte + "b", "", error::bad_file_name}});
  }
  check({{std::string("\\a\0b", 4), "", error::bad_file_name}});
}

TEST_F(CanonicalPath, GrowsToAt129Bytes) {
  const std::string base = deep(13);  // "C:\" and 13 components: 119 bytes
  ASSERT_EQ(canonical_path(host, base).size(), 119U);
  check({
      {base + "\\abcdefg.i", canonical_path(host, base) + "\\ABCDEFG.I"},
      {base + "\\abcdefg.ij", "", error::bad_file_name},
      // Too long on the way counts, even when a ".." would bring it back.
      {base + "\\abcdefg.ij\\..", "", error::bad_file_name},
      {base + "\\abcdefg\\..\\abcdefg.i", canonical_path(host, base + "\\abcdefg.i")},
  });
}

}  // namespace
}  // namespace tarvolt

/*
 * Pins down when a path counts as being on the network, judged from its spelling together with a
 * drive type number, and which drive root that number is to be asked for. Both functions take
 * plain values, so the cases need no real drive or share.
 */
#include "network_rules.h"

#include <gtest/gtest.h>

namespace cadrix {
namespace {

// GetDriveTypeW: DRIVE_UNKNOWN 0, DRIVE_NO_ROOT_DIR 1, DRIVE_REMOVABLE 2,
// DRIVE_FIXED 3, DRIVE_REMOTE 4, DRIVE_CDROM 5, DRIVE_RAMDISK 6.
TEST(NetworkLocation, AShareOrARemoteDriveWhereverTheNameLed) {
  // A share is remote by its name alone, so type 3 changes nothing there; a drive-letter path is
  // remote only with type 4, as the E: rows show.
  const struct {
    std::string_view path;
    std::uint32_t driveType;
    bool remote;
  } cases[] = {
      {R"(C:\Program Files (x86)\Microsoft\EdgeWebView\Application\120.0.0.0)", 3, false},
      {R"(\\?\C:\runtimes\120.0.0.0\EBWebView\x64\EmbeddedBrowserWebView.dll)", 3, false},  // a final path
      {R"(R:\rt\120.0.0.0)", 4, true},
      {R"(\\?\R:\rt\120.0.0.0)", 4, true},  // where a local link led
      {R"(r:/rt)", 4, true},
      {R"(E:\rt)", 2, false},
      {R"(E:\rt)", 5, false},
      {R"(E:\rt)", 6, false},
      {R"(E:\rt)", 0, false},
      {R"(\\server\share\rt)", 3, true},  // whatever a drive would say
      {R"(\\?\UNC\server\share\rt)", 0, true},
      {R"(\\.\UNC\server\share)", 0, true},
      {R"(\\server)", 0, true},
      {R"(\\?\Volume{26a21bda-a627-11d7-9931-806e6f6e6963}\rt)", 1, false},  // a local volume without a letter
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(isNetworkLocation(c.path, c.driveType), c.remote);
  }
}

TEST(NetworkLocation, TheDriveTypeIsAskedOfTheDriveRoot) {
  EXPECT_EQ(driveRootOf(R"(C:\x\y)"), R"(C:\)");
  EXPECT_EQ(driveRootOf("r:/x"), R"(r:\)");
  EXPECT_EQ(driveRootOf(R"(\\?\R:\x)"), R"(R:\)");
  EXPECT_EQ(driveRootOf(R"(\\.\D:\x)"), R"(D:\)");
  // A share has no drive letter, and C:x is relative to the current folder on C:, so neither
  // yields a root.
  EXPECT_EQ(driveRootOf(R"(\\server\share\x)"), "");
  EXPECT_EQ(driveRootOf(R"(C:x)"), "");
  EXPECT_EQ(driveRootOf(""), "");
}

}  // namespace
}  // namespace cadrix

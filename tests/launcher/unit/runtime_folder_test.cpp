#include "runtime_folder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace cadrix {
namespace {

using Parts = std::array<unsigned long, 4>;

TEST(RuntimeVersion, ReadsExactlyFourDecimalParts) {
  const struct {
    std::wstring_view text;
    std::optional<Parts> parts;
  } cases[] = {
      {L"120.0.2210.91", Parts{120, 0, 2210, 91}},
      {L"0.0.0.0", Parts{0, 0, 0, 0}},
      {L"007.1.2.3", Parts{7, 1, 2, 3}},
      {L"999999999.0.0.1", Parts{999999999, 0, 0, 1}},
      {L"1234567890.0.0.0", std::nullopt},  // more digits than any part has
      {L"1.2.3", std::nullopt},
      {L"1.2.3.4.5", std::nullopt},
      {L"1..3.4", std::nullopt},
      {L".1.2.3", std::nullopt},
      {L"1.2.3.", std::nullopt},
      {L"-1.2.3.4", std::nullopt},
      {L"+1.2.3.4", std::nullopt},
      {L"1.2.3.4 ", std::nullopt},
      {L"1.2.3.4 beta", std::nullopt},
      {L"a.b.c.d", std::nullopt},
      {L"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto version = parseRuntimeVersion(c.text);
    ASSERT_EQ(version.has_value(), c.parts.has_value()) << std::string(c.text.begin(), c.text.end());
    if (version) {
      EXPECT_EQ(version->parts, *c.parts);
    }
  }
}

TEST(RuntimeVersion, ComparesAsNumbersNotText) {
  const auto version = [](std::wstring_view text) { return *parseRuntimeVersion(text); };
  EXPECT_GT(version(L"10.0.0.0"), version(L"9.9.9.9"));
  EXPECT_GT(version(L"120.0.10.0"), version(L"120.0.9.99"));
  EXPECT_GT(version(L"1.0.0.1"), version(L"1.0.0.0"));
  EXPECT_EQ(version(L"01.2.3.4"), version(L"1.2.3.4"));
}

TEST(RuntimeFolder, AcceptsOnlyDriveAndSharePaths) {
  const struct {
    std::wstring_view path;
    bool absolute;
  } cases[] = {
      {L"C:\\Program Files (x86)\\Microsoft", true},
      {L"d:\\x", true},
      {L"C:\\", true},
      {L"\\\\server\\share", true},
      {L"\\\\server\\share\\EdgeWebView", true},
      {L"C:", false},
      {L"C:relative\\x", false},  // drive-relative: depends on the drive's current folder
      {L"C:/x", false},
      {L"1:\\x", false},
      {L"\\x", false},  // rooted on the current drive
      {L"relative\\x", false},
      {L"", false},
      {L"\\\\server", false},
      {L"\\\\server\\", false},
      {L"\\\\server\\\\share", false},
      {L"\\\\\\share", false},
      {L"\\\\?\\C:\\x", false},
      {L"\\\\.\\C:\\x", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(isAbsoluteFolder(c.path), c.absolute) << std::string(c.path.begin(), c.path.end());
}

TEST(RuntimeFolder, VersionIsTheLastComponentOfAnAcceptableFolder) {
  const struct {
    std::wstring_view folder;
    std::optional<Parts> parts;
  } cases[] = {
      {L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\120.0.2210.91",
       Parts{120, 0, 2210, 91}},
      {L"C:\\Runtime\\120.0.2210.91\\", Parts{120, 0, 2210, 91}},
      {L"\\\\server\\share\\120.0.2210.91", Parts{120, 0, 2210, 91}},
      {L"C:\\120.0.0.1", Parts{120, 0, 0, 1}},
      {L"Application\\120.0.2210.91", std::nullopt},
      {L"C:Application\\120.0.2210.91", std::nullopt},
      {L"C:\\Application\\latest", std::nullopt},
      {L"C:\\Application\\120.0.2210.91 beta", std::nullopt},
      {L"C:\\Application\\..\\120.0.2210.91", std::nullopt},
      {L"C:\\Application\\120.0.2210.91\\..", std::nullopt},
      {L"C:\\..120.0\\120.0.2210.91", Parts{120, 0, 2210, 91}},  // only a whole ".." component climbs
  };
  for (const auto& c : cases) {
    const auto version = versionOfRuntimeFolder(c.folder);
    ASSERT_EQ(version.has_value(), c.parts.has_value())
        << std::string(c.folder.begin(), c.folder.end());
    if (version) {
      EXPECT_EQ(version->parts, *c.parts);
    }
  }
}

}  // namespace
}  // namespace cadrix

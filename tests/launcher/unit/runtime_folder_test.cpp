/*
 * Checks how the launcher judges a browser runtime from text alone: the version it carries, the
 * folder it lies in, and the release channels a policy lets it search. usableRuntimeVersion brings
 * the first two together, since it wants an accepted folder whose last component parses as a
 * version that is not too old. Each table pairs an input with the expected answer, and an empty
 * optional stands for a refusal.
 */
#include "runtime_folder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace cadrix {
namespace {

using Parts = std::array<unsigned long, 4>;

// Four runs of digits with single dots between them, and nothing before or after. Leading zeros
// are allowed, so "007" reads as 7. The limit is on digits, not on value: nine are accepted, while
// 1234567890 is refused although it would fit in 32 bits.
TEST(RuntimeVersion, ReadsExactlyFourDecimalParts) {
  const struct {
    std::string_view text;
    std::optional<Parts> parts;
  } cases[] = {
      {"120.0.2210.91", Parts{120, 0, 2210, 91}},
      {"0.0.0.0", Parts{0, 0, 0, 0}},
      {"007.1.2.3", Parts{7, 1, 2, 3}},
      {"999999999.0.0.1", Parts{999999999, 0, 0, 1}},
      {"1234567890.0.0.0", std::nullopt},  // more digits than any part has
      {"1.2.3", std::nullopt},
      {"1.2.3.4.5", std::nullopt},
      {"1..3.4", std::nullopt},
      {".1.2.3", std::nullopt},
      {"1.2.3.", std::nullopt},
      {"-1.2.3.4", std::nullopt},
      {"+1.2.3.4", std::nullopt},
      {"1.2.3.4 ", std::nullopt},
      {"1.2.3.4 beta", std::nullopt},
      {"a.b.c.d", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto version = parseRuntimeVersion(c.text);
    // Stops the test on a mismatch, because the comparison below reads *c.parts, which must not be
    // done when the row expects no version.
    ASSERT_EQ(version.has_value(), c.parts.has_value()) << c.text;
    if (version) {
      EXPECT_EQ(version->parts, *c.parts);
    }
  }
}

TEST(RuntimeVersion, ComparesAsNumbersNotText) {
  // Reads the optional without a check, so give it only text that parses.
  const auto version = [](std::string_view text) { return *parseRuntimeVersion(text); };
  EXPECT_GT(version("10.0.0.0"), version("9.9.9.9"));
  // The earlier part decides: 10 is more than 9 in the third place, so the 99 in the fourth does
  // not count.
  EXPECT_GT(version("120.0.10.0"), version("120.0.9.99"));
  EXPECT_GT(version("1.0.0.1"), version("1.0.0.0"));
  EXPECT_EQ(version("01.2.3.4"), version("1.2.3.4"));
}

// The accepted form is narrow: a letter, a colon and a backslash at the start. It is stricter than
// isUsableBase, which also takes "C:/Users" and a drive behind a device prefix; here both are
// refused.
TEST(RuntimeFolder, AcceptsOnlyDrivePaths) {
  const struct {
    std::string_view path;
    bool accepted;
  } cases[] = {
      {"C:\\Program Files (x86)\\Microsoft", true},
      {"d:\\x", true},
      {"C:\\", true},
      {"\\\\server\\share", false},  // code loaded over the network
      {"\\\\server\\share\\EdgeWebView", false},
      {"\\\\?\\UNC\\server\\share\\EdgeWebView", false},
      {"C:", false},
      {"C:relative\\x", false},  // drive-relative: depends on the drive's current folder
      {"C:/x", false},
      {"1:\\x", false},
      {"\\x", false},  // rooted on the current drive
      {"relative\\x", false},
      {"", false},
      {"\\\\server", false},
      {"\\\\server\\", false},
      {"\\\\server\\\\share", false},
      {"\\\\\\share", false},
      {"\\\\?\\C:\\x", false},
      {"\\\\.\\C:\\x", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(isRuntimeFolder(c.path), c.accepted) << c.path;
}

TEST(RuntimeFolder, VersionIsTheLastComponentOfAnAcceptableFolderOfAUsableRuntime) {
  const struct {
    std::string_view folder;
    std::optional<Parts> parts;
  } cases[] = {
      {"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\120.0.2210.91",
       Parts{120, 0, 2210, 91}},
      {"C:\\Runtime\\120.0.2210.91\\", std::nullopt},  // as Microsoft's loader: no last component
      {"\\\\server\\share\\120.0.2210.91", std::nullopt},
      {"C:\\120.0.0.1", Parts{120, 0, 0, 1}},
      {"Application\\120.0.2210.91", std::nullopt},
      {"C:Application\\120.0.2210.91", std::nullopt},
      {"C:\\Application\\latest", std::nullopt},
      {"C:\\Application\\120.0.2210.91 beta", std::nullopt},
      {"C:\\Application\\..\\120.0.2210.91", std::nullopt},
      {"C:\\Application\\120.0.2210.91\\..", std::nullopt},
      {"C:\\..120.0\\120.0.2210.91", Parts{120, 0, 2210, 91}},  // only a whole ".." component climbs
      // Older than the first release known to have the creation export.
      {"C:\\Runtime\\86.0.616.0", Parts{86, 0, 616, 0}},
      {"C:\\Runtime\\86.0.615.99", std::nullopt},
      {"C:\\Runtime\\85.99999.99999.99999", std::nullopt},
      {"C:\\Runtime\\86.1.0.0", Parts{86, 1, 0, 0}},
      {"C:\\Runtime\\100.0.0.0", Parts{100, 0, 0, 0}},  // not "1" < "8" as text
      {"C:\\Runtime\\9.0.0.0", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto version = usableRuntimeVersion(c.folder);
    ASSERT_EQ(version.has_value(), c.parts.has_value()) << c.folder;
    if (version) {
      EXPECT_EQ(version->parts, *c.parts);
    }
  }
}

// Each as Microsoft's loader read it under Wine (docs/webview2-loader.md).
TEST(ReleaseChannels, NumbersBetweenCommasOrEveryChannel) {
  using Channels = std::array<bool, 5>;  // release, Beta, Dev, Canary, Internal
  constexpr Channels every{true, true, true, true, true};
  // All false, which is not the same as an empty policy: a list of only blanks and commas searches
  // nothing, while an empty string searches every channel.
  constexpr Channels none{};
  // The number n in the list switches on element n of the array, in whatever order the numbers
  // come, so "3,1" and "1, 3" agree. Blanks around a number and empty items are passed over. One
  // bad item undoes the good ones: "1,5" gives every channel, not just channel 1. The twenty-digit
  // row is more than 64 bits hold, so it must not wrap round to a valid number.
  const struct {
    std::string_view list;
    Channels searched;
  } cases[] = {
      {"", every},
      {"0", {true, false, false, false, false}},
      {"2", {false, false, true, false, false}},
      {"4", {false, false, false, false, true}},
      {"3,1", {false, true, false, true, false}},
      {"1, 3", {false, true, false, true, false}},
      {" 1", {false, true, false, false, false}},
      {"1 ", {false, true, false, false, false}},
      {"1,", {false, true, false, false, false}},
      {",1", {false, true, false, false, false}},
      {"01", {false, true, false, false, false}},
      {" , ", none},
      // Anything that is no channel's number drops the whole policy.
      {"x", every},
      {"5", every},
      {"13", every},
      {"1;3", every},
      {"1,x", every},
      {"1,5", every},
      {"+1", every},
      {"99999999999999999999", every},
  };
  for (const auto& c : cases) EXPECT_EQ(releaseChannels(c.list), c.searched) << c.list;
}

}  // namespace
}  // namespace cadrix

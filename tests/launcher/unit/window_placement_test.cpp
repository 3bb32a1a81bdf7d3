/*
 * Checks where placeWindow puts a window of fixed size, given the screen and its work area. It
 * centres on the screen first and then moves the window into the work area, and a window too large
 * for the work area is treated differently across and down.
 */
#include "window_placement.h"

#include <gtest/gtest.h>

namespace cadrix {
namespace {

// The window is 1120 × 830, frame and caption included. The expected
// origins are worked by hand from the screen, its work area and that size.
TEST(WindowPlacement, CentresOnThePrimaryScreenWithTheTopEdgeInsideTheWorkArea) {
  // On 1400 × 900 centring gives x = (1400 − 1120) / 2 = 140; a work area from 200 moves it to
  // 200, and one that ends at 1200 moves it to 1200 − 1120 = 80. If the window is too wide, it is
  // centred on the work area: (60 + 1024 − 1120) / 2 = −18. If it is too tall, the top edge wins:
  // (768 − 830) / 2 = −31 becomes 0.
  const struct {
    const char* name;
    int screenWidth;
    int screenHeight;
    ScreenRect workArea;
    WindowOrigin expected;
  } cases[] = {
      {"1920 × 1080, taskbar at the bottom: centred as it always was", 1920, 1080, {0, 0, 1920, 1040}, {400, 125}},
      {"1920 × 1080 with no taskbar", 1920, 1080, {0, 0, 1920, 1080}, {400, 125}},
      {"1366 × 768: centring alone would put the caption 31 pixels above the top", 1366, 768,
       {0, 0, 1366, 728}, {123, 0}},
      {"1080p at 150 %, which a DPI-unaware program sees as 1280 × 720", 1280, 720, {0, 0, 1280, 680}, {80, 0}},
      {"1366 × 768 with the taskbar at the top: below the taskbar", 1366, 768, {0, 40, 1366, 768}, {123, 40}},
      {"1024 × 768: too wide too, centred across the screen", 1024, 768, {0, 0, 1024, 728}, {-48, 0}},
      {"1024 × 768, taskbar on the left: centred on what it leaves", 1024, 768, {60, 0, 1024, 768}, {-18, 0}},
      {"1400 × 900, a wide taskbar on the left: moved right clear of it", 1400, 900, {200, 0, 1400, 900}, {200, 35}},
      {"1400 × 900, a wide taskbar on the right: moved left clear of it", 1400, 900, {0, 0, 1200, 900}, {80, 35}},
      {"1200 × 1000, taskbar at the top, the window just fits below it", 1200, 1000, {0, 170, 1200, 1000}, {40, 170}},
      {"1200 × 1000, taskbar at the bottom, where centring already clears it", 1200, 1000,
       {0, 0, 1200, 915}, {40, 85}},
      {"odd room rounds down", 1365, 767, {0, 0, 1365, 767}, {122, 0}},
      {"a work area exactly the window's size", 1120, 830, {0, 0, 1120, 830}, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(placeWindow(c.screenWidth, c.screenHeight, c.workArea, 1120, 830), c.expected);
  }
}

}  // namespace
}  // namespace cadrix

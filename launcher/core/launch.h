#pragma once
// The launcher's one pass: the window with the embedded view when the
// runtime is there, the default browser otherwise. wWinMain and the host's
// main only build the two seams and call this.

#include <string_view>

#include "system.h"
#include "window.h"

namespace cadrix {

inline constexpr std::string_view windowTitle = "栎盏 · 图片等比缩放";
inline constexpr int windowWidth = 1120;
inline constexpr int windowHeight = 830;

// The process's exit status: 0, or 1 when the view failed while being set
// up. An exception from the facility propagates, after the view is destroyed.
int launch(System& system, WindowFacility& window, std::string_view document);

}  // namespace cadrix

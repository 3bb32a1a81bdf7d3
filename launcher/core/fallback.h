#pragma once
// The default-browser fallback: the document written to the page file and
// handed to the shell, or one error message when any step fails.

#include <span>
#include <string_view>

#include "locations.h"
#include "system.h"

namespace cadrix {

inline constexpr std::string_view fallbackCaption = "栎盏";
inline constexpr std::string_view fallbackMessage = "请安装 Microsoft Edge WebView2 运行时后重试。";

// Writes the page file at the first of the places that takes it, and opens
// it there. Returns once the shell has taken the URL or the message was
// dismissed.
void showInDefaultBrowser(System& system, std::span<const Locations> places, std::string_view document);

}  // namespace cadrix

// The launcher's own WebView2 declarations against Microsoft's SDK header:
// for every method the launcher calls, the slot in each, and the IIDs the
// launcher answers to. One line each, to CADRIX_DOUBLE_RECORD:
//   slot Interface::Method ours=N sdk=N
//   iid Interface {XXXXXXXX-...}
// The test compares the IIDs with the header's text, where they are given.

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "WebView2.h"
#include "record.h"
#include "webview2.h"

namespace ours = cadrix;
using doubles::record;

namespace {

// g++ (Itanium C++ ABI) keeps a virtual member pointer as one plus the
// slot's byte offset in the table.
template <class Member>
long slotOf(Member member) {
  struct {
    std::uintptr_t pointer;
    std::ptrdiff_t adjustment;
  } raw;
  static_assert(sizeof member == sizeof raw);
  std::memcpy(&raw, &member, sizeof raw);
  if ((raw.pointer & 1) == 0 || raw.adjustment != 0) return -1;
  return static_cast<long>((raw.pointer - 1) / sizeof(void*));
}

#define CHECK_SLOT(Interface, Method)                                                       \
  record(std::string("slot " #Interface "::" #Method " ours=") +                            \
         std::to_string(slotOf(&ours::Interface::Method)) +                                 \
         " sdk=" + std::to_string(slotOf(&::Interface::Method)))

void recordIid(const char* name, const IID& id) {
  wchar_t text[40] = {};
  StringFromGUID2(id, text, 40);
  record(std::string("iid ") + name + " " + doubles::utf8(text));
}

}  // namespace

int wmain() {
  CHECK_SLOT(ICoreWebView2Environment, CreateCoreWebView2Controller);
  CHECK_SLOT(ICoreWebView2Controller, put_Bounds);
  CHECK_SLOT(ICoreWebView2Controller, MoveFocus);
  CHECK_SLOT(ICoreWebView2Controller, NotifyParentWindowPositionChanged);
  CHECK_SLOT(ICoreWebView2Controller, Close);
  CHECK_SLOT(ICoreWebView2Controller, get_CoreWebView2);
  CHECK_SLOT(ICoreWebView2, get_Settings);
  CHECK_SLOT(ICoreWebView2, NavigateToString);
  CHECK_SLOT(ICoreWebView2Settings, put_AreDevToolsEnabled);
  CHECK_SLOT(ICoreWebView2Settings, put_AreDefaultContextMenusEnabled);
  CHECK_SLOT(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, Invoke);
  CHECK_SLOT(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, Invoke);
  recordIid("ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler",
            ours::IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler);
  recordIid("ICoreWebView2CreateCoreWebView2ControllerCompletedHandler",
            ours::IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler);
  return 0;
}

/*
 * Plays the browser runtime for the launcher's tests, with COM objects built by hand from tables
 * of function pointers. startEnvironment checks the launcher's handler and delivers the
 * environment to it later from a timer; the environment delivers a controller in the same way, and
 * the controller leads to the web view and its settings. The calls the launcher makes on the way
 * are written to a record that a test reads, and modeIs picks the step that fails or never
 * completes. When the DLL unloads, the references still held on the four objects are recorded.
 */
#include "fake_browser.h"

#include <array>
#include <initializer_list>
#include <string>
#include <utility>

#include "record.h"

namespace doubles {
namespace {

constexpr IID environmentId = {0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
constexpr IID controllerId = {0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};
constexpr IID webViewId = {0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
constexpr IID settingsId = {0xe562e4f0, 0xd7fa, 0x43ac, {0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00}};
constexpr IID environmentHandlerId = {0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
constexpr IID controllerHandlerId = {0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};

// The table pointer has to stay the first member: a COM caller takes the first word of an object
// as the address of its function table. The objects are static, so a count of zero frees nothing
// and serves only the final report.
struct Object {
  const void* const* table;
  const char* name;
  const IID* id;
  long references = 0;  // held by the launcher: given out, added, minus released
  // Stays set once release finds the count at zero. The count itself is held at zero there, so
  // without this flag the extra release would not show.
  bool overReleased = false;
};

using Slot = void*;
template <class Function>
Slot slot(Function function) {
  return reinterpret_cast<Slot>(function);
}

// Fills the slots the launcher is not expected to call. Each index gets a function of its own,
// which is how the record can name the slot.
template <size_t Index>
HRESULT STDMETHODCALLTYPE unexpected(Object* self) {
  record(std::string("unexpected ") + self->name + " slot " + std::to_string(Index));
  return E_NOTIMPL;
}

// Gives the caller a reference of its own, as COM's rules want of an out
// pointer; an object lent to a handler's Invoke is not counted.
Object* givenOut(Object& object) {
  ++object.references;
  return &object;
}

HRESULT STDMETHODCALLTYPE queryInterface(Object* self, REFIID id, void** out) {
  // Only IUnknown and the object's own interface are known. A request for any other gets
  // E_NOINTERFACE and a null pointer, as COM requires.
  if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, *self->id)) {
    *out = givenOut(*self);
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}
ULONG STDMETHODCALLTYPE addRef(Object* self) { return static_cast<ULONG>(++self->references); }
ULONG STDMETHODCALLTYPE release(Object* self) {
  if (self->references == 0) {
    self->overReleased = true;
    return 0;
  }
  return static_cast<ULONG>(--self->references);
}

template <size_t Size, size_t... Index>
std::array<Slot, Size> unexpectedSlots(std::index_sequence<Index...>) {
  // Expands to unexpected<0>, unexpected<1> and so on, one for each slot of the table.
  return {{slot(&unexpected<Index>)...}};
}

template <size_t Size>
std::array<Slot, Size> table(std::initializer_list<std::pair<size_t, Slot>> used) {
  // Every slot starts as an unexpected call, then the three IUnknown slots and the listed ones
  // replace theirs. Size must be greater than the highest listed index, as nothing checks it: slot
  // 14 needs table<15>.
  std::array<Slot, Size> slots = unexpectedSlots<Size>(std::make_index_sequence<Size>{});
  slots[0] = slot(&queryInterface);
  slots[1] = slot(&addRef);
  slots[2] = slot(&release);
  for (const auto& [index, function] : used) slots[index] = function;
  return slots;
}

// The launcher's handlers, called through their own tables: slot 0
// QueryInterface, 1 AddRef, 2 Release, 3 Invoke.
using QueryInterface = HRESULT(STDMETHODCALLTYPE*)(IUnknown*, REFIID, void**);
using AddRefOrRelease = ULONG(STDMETHODCALLTYPE*)(IUnknown*);
using Invoke = HRESULT(STDMETHODCALLTYPE*)(IUnknown*, HRESULT, void*);
template <class Function>
Function handlerSlot(IUnknown* handler, size_t index) {
  // Reads the handler as a pointer to its table and takes the entry at the index, just as a
  // compiled COM call would.
  return reinterpret_cast<Function>((*reinterpret_cast<void* const* const*>(handler))[index]);
}

// The runtime asks for the handler's own interface before it keeps it.
void checkHandler(IUnknown* handler, const IID& ownId, const IID& otherId) {
  const auto query = handlerSlot<QueryInterface>(handler, 0);
  const auto release = handlerSlot<AddRefOrRelease>(handler, 2);
  void* own = nullptr;
  void* unknown = nullptr;
  // Starts as a non-null value, so that the record can tell whether the handler cleared it on
  // refusal.
  void* other = reinterpret_cast<void*>(1);
  const HRESULT ownResult = query(handler, ownId, &own);
  const HRESULT unknownResult = query(handler, IID_IUnknown, &unknown);
  // The other kind of handler's interface, which this handler should refuse.
  const HRESULT otherResult = query(handler, otherId, &other);
  record("handler own=" + hex(ownResult) + " unknown=" + hex(unknownResult) +
         " other=" + hex(otherResult) + " otherCleared=" + (other == nullptr ? "1" : "0"));
  // A successful query handed out a reference; giving it back leaves the handler's count as it
  // was.
  if (own != nullptr) release(static_cast<IUnknown*>(own));
  if (unknown != nullptr) release(static_cast<IUnknown*>(unknown));
}

// One completion waits at a time, delivered by a thread timer.
struct Pending {
  IUnknown* handler = nullptr;
  HRESULT result = S_OK;
  void* object = nullptr;
} pending;

void CALLBACK deliver(HWND, UINT, UINT_PTR timer, DWORD) {
  // A timer repeats until it is killed, so this one would fire again after another 30 ms.
  KillTimer(nullptr, timer);
  // Emptied before Invoke, because the environment's handler may ask for a controller from inside
  // it, and that stores a new completion here. Clearing afterwards would lose it.
  const Pending now = std::exchange(pending, Pending{});
  if (now.handler == nullptr) return;
  // The object is only lent for the call and is not counted, so the launcher must add a reference
  // of its own to keep it.
  handlerSlot<Invoke>(now.handler, 3)(now.handler, now.result, now.object);
  // Gives back the reference that completeLater took.
  handlerSlot<AddRefOrRelease>(now.handler, 2)(now.handler);
}

void completeLater(IUnknown* handler, HRESULT result, void* object) {
  // Keeps the handler alive until the timer fires, even if the launcher releases its own reference
  // as soon as the call returns.
  handlerSlot<AddRefOrRelease>(handler, 1)(handler);
  pending = {handler, result, object};
  // With no window, the timer belongs to the calling thread and fires from that thread's message
  // loop. The handler is therefore not invoked before the launcher's call has returned.
  SetTimer(nullptr, 0, 30, deliver);
}

constexpr HRESULT failing = static_cast<HRESULT>(0x80004005);

// The setters record the call before they use this, so a test sees the attempt even when it fails.
HRESULT fail(const char* mode) { return modeIs(mode) ? failing : S_OK; }

// Settings: 12 put_AreDevToolsEnabled, 14 put_AreDefaultContextMenusEnabled.
HRESULT STDMETHODCALLTYPE putAreDevToolsEnabled(Object*, BOOL enabled) {
  record("put_AreDevToolsEnabled " + std::to_string(enabled));
  return fail("devtools-fails");
}
HRESULT STDMETHODCALLTYPE putAreDefaultContextMenusEnabled(Object*, BOOL enabled) {
  record("put_AreDefaultContextMenusEnabled " + std::to_string(enabled));
  return fail("menus-fails");
}
const auto settingsTable = table<15>({{12, slot(&putAreDevToolsEnabled)},
                                      {14, slot(&putAreDefaultContextMenusEnabled)}});
Object settings{settingsTable.data(), "Settings", &settingsId};

// Web view: 3 get_Settings, 6 NavigateToString.
HRESULT STDMETHODCALLTYPE getSettings(Object*, Object** out) {
  record("get_Settings");
  // Leaves the out pointer alone and counts no reference, so the launcher has nothing to release
  // on this path.
  if (modeIs("settings-fails")) return failing;
  *out = givenOut(settings);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE navigateToString(Object*, const wchar_t* html) {
  const std::wstring_view text = html == nullptr ? L"" : html;
  // The document first: a test that sees the line reads the document next.
  recordTo("CADRIX_DOUBLE_DOCUMENT", utf8(text));
  // The length is in UTF-16 units, while the document itself is recorded as UTF-8, so the two
  // sizes can differ.
  record("NavigateToString length=" + std::to_string(text.size()));
  return S_OK;
}
const auto webViewTable = table<7>({{3, slot(&getSettings)}, {6, slot(&navigateToString)}});
Object webView{webViewTable.data(), "WebView", &webViewId};

// Controller: 6 put_Bounds, 12 MoveFocus, 23 NotifyParentWindowPositionChanged,
// 24 Close, 25 get_CoreWebView2.
HWND parentWindow = nullptr;

HRESULT STDMETHODCALLTYPE putBounds(Object*, RECT bounds) {
  // The client area is read in the same call as the bounds, so a test can compare them without a
  // resize coming between.
  RECT client{};
  GetClientRect(parentWindow, &client);
  record("put_Bounds bounds=" + rect(bounds) + " client=" + rect(client));
  return S_OK;
}
HRESULT STDMETHODCALLTYPE moveFocus(Object*, int reason) {
  record("MoveFocus reason=" + std::to_string(reason));
  return S_OK;
}
HRESULT STDMETHODCALLTYPE notifyParentWindowPositionChanged(Object*) {
  record("NotifyParentWindowPositionChanged");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE close(Object*) {
  record("Close");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE getCoreWebView2(Object*, Object** out) {
  record("get_CoreWebView2");
  *out = givenOut(webView);
  return S_OK;
}
const auto controllerTable = table<26>({{6, slot(&putBounds)},
                                        {12, slot(&moveFocus)},
                                        {23, slot(&notifyParentWindowPositionChanged)},
                                        {24, slot(&close)},
                                        {25, slot(&getCoreWebView2)}});
Object controller{controllerTable.data(), "Controller", &controllerId};

std::string windowText(HWND window) {
  wchar_t text[256] = {};
  GetWindowTextW(window, text, 256);
  return utf8(std::wstring_view(text));
}

void recordWindow(HWND window) {
  RECT outer{};
  GetWindowRect(window, &outer);
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // An icon counts whether it was set on the window or on its class.
  const auto icon = SendMessageW(window, WM_GETICON, ICON_BIG, 0) |
                    GetClassLongPtrW(window, GCLP_HICON);
  record("window caption=" + windowText(window) + " rect=" + rect(outer) +
         " workArea=" + rect(work) + " style=" + hex(static_cast<HRESULT>(GetWindowLongW(window, GWL_STYLE))) +
         " exstyle=" + hex(static_cast<HRESULT>(GetWindowLongW(window, GWL_EXSTYLE))) +
         " menu=" + (GetMenu(window) != nullptr ? "1" : "0") + " icon=" + (icon != 0 ? "1" : "0") +
         " owner=" + (GetWindow(window, GW_OWNER) != nullptr ? "1" : "0") +
         " visible=" + (IsWindowVisible(window) ? "1" : "0") +
         " focus=" + (GetFocus() == window ? "1" : "0"));
}

// Environment: 3 CreateCoreWebView2Controller.
HRESULT STDMETHODCALLTYPE createController(Object*, HWND parent, IUnknown* handler) {
  record("CreateCoreWebView2Controller");
  recordWindow(parent);
  checkHandler(handler, controllerHandlerId, environmentHandlerId);
  // Must be set before the controller is delivered, since putBounds measures this window.
  parentWindow = parent;
  // Never completes: the user closes the window while the view is being made.
  if (modeIs("controller-waits")) return S_OK;
  // The call itself still returns S_OK; the failure reaches the launcher through its handler.
  if (modeIs("controller-fails")) completeLater(handler, failing, nullptr);
  else completeLater(handler, S_OK, &controller);
  return S_OK;
}
const auto environmentTable = table<8>({{3, slot(&createController)}});
Object environment{environmentTable.data(), "Environment", &environmentId};

// When the DLL unloads, once the launcher has ended: what it still holds of
// each object, which must be nothing.
struct ReferenceCheck {
  // Stays false if no environment was ever asked for, and then no line is written.
  bool started = false;
  ~ReferenceCheck() {
    if (!started) return;
    std::string line = "references";
    // A launcher that let go of everything gives "references Environment=0 Controller=0 WebView=0
    // Settings=0".
    for (const Object* object : {&environment, &controller, &webView, &settings}) {
      line += std::string(" ") + object->name + "=" + std::to_string(object->references);
      if (object->overReleased) line += " (released once too often)";
    }
    record(line);
  }
} referenceCheck;

}  // namespace

HRESULT startEnvironment(IUnknown* environmentHandler) {
  referenceCheck.started = true;
  // The runtime needs a single-threaded apartment on the calling thread.
  APTTYPE type{};
  APTTYPEQUALIFIER qualifier{};
  // Fails when COM was not initialised on this thread, which is recorded as "none". The main
  // single-threaded apartment and any other count alike. The result is only recorded, and the
  // start goes on whatever it is.
  const HRESULT known = CoGetApartmentType(&type, &qualifier);
  record(std::string("apartment ") + (known != S_OK ? "none" : type == APTTYPE_MAINSTA || type == APTTYPE_STA ? "single-threaded" : "other"));
  checkHandler(environmentHandler, environmentHandlerId, controllerHandlerId);
  if (modeIs("environment-fails")) completeLater(environmentHandler, failing, nullptr);
  else completeLater(environmentHandler, S_OK, &environment);
  return S_OK;
}

}  // namespace doubles

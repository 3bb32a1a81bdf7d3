#pragma once
// A hand-written COM completion handler (mingw-w64 has no WRL Callback):
// reference-counted, answering IUnknown and its own interface only, and
// forwarding Invoke to a function of the program.

#include <atomic>
#include <functional>
#include <utility>

#include "webview2.h"

namespace cadrix {

template <class Interface, class Result, const IID& ownId>
class CompletionHandler final : public Interface {
 public:
  using Completion = std::function<void(HRESULT, Result*)>;

  // Starts with one reference, the creator's.
  explicit CompletionHandler(Completion completion) : completion_(std::move(completion)) {}
  CompletionHandler(const CompletionHandler&) = delete;
  CompletionHandler& operator=(const CompletionHandler&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (object == nullptr) return E_POINTER;
    // The runtime asks for the handler's own IID when no loader stands between.
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, ownId)) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, Result* result) override {
    // Called once; letting go of the function drops what it captured.
    Completion completion = std::exchange(completion_, nullptr);
    if (completion) completion(errorCode, result);
    return S_OK;
  }

 private:
  ~CompletionHandler() = default;

  std::atomic<ULONG> references_{1};
  Completion completion_;
};

using EnvironmentCompletedHandler =
    CompletionHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                      ICoreWebView2Environment,
                      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>;
using ControllerCompletedHandler =
    CompletionHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                      ICoreWebView2Controller,
                      IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>;

}  // namespace cadrix

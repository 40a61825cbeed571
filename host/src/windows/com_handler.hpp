#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <utility>

namespace civora::windows_host {

namespace detail {

template <class Interface, class Method>
class Handler;

// One of WebView2's or the Windows Runtime's handler interfaces, whose single method Invoke calls a
// C++ function.
template <class Interface, class... Args>
class Handler<Interface, HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)> final
    : public Interface {
  public:
    Handler(REFIID iid, std::function<HRESULT(Args...)> invoke)
        : iid_(iid), invoke_(std::move(invoke)) {}

    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return invoke_(args...); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        // Agile: the Windows Runtime then calls the handler on its own thread instead of looking
        // for a way to the one that registered it; each handler's function minds its thread.
        if (IsEqualIID(iid, iid_) || IsEqualIID(iid, IID_IUnknown) ||
            IsEqualIID(iid, IID_IAgileObject)) {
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

  private:
    ~Handler() = default;
    const IID iid_;
    std::function<HRESULT(Args...)> invoke_;
    std::atomic<ULONG> references_{1};
};

}  // namespace detail

// A new handler object (one reference, the caller's) calling `invoke`; `iid` is the interface's
// own IID, which WebView2 asks for.
template <class Interface, class Invoke>
Interface* make_handler(REFIID iid, Invoke invoke) {
    return new detail::Handler<Interface, decltype(&Interface::Invoke)>(iid, std::move(invoke));
}

}  // namespace civora::windows_host

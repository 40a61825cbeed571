/*
 * Test doubles of the WebView2 event arguments, environment and objects that the backend's
 * handlers are handed. Fake supplies an IUnknown that answers every query with the object itself
 * and never frees it, so fakes can live on the test's stack. Argument fakes embed the request or
 * download operation their getters return, so those objects live exactly as long as the arguments.
 * Public fields such as cancelled, handled and response start false or null, and the status,
 * reason, header and body fields start zero or empty.
 */
#pragma once

// Test doubles of the WebView2 SDK's interfaces that the backend's handlers are given: each holds
// what the web view would say, and records what the backend set on it. Methods the backend does
// not call answer E_NOTIMPL.

#include <objbase.h>

#include <string>
#include <vector>

#include "windows/webview2.hpp"

namespace civora::windows_host::testing {

// Expands to an override that answers E_NOTIMPL for the signature given. It is variadic because
// signatures contain commas. It is undefined at the end of this header so it does not leak into
// files that include it.
#define CIVORA_NOT_USED(...) \
    HRESULT STDMETHODCALLTYPE __VA_ARGS__ override { return E_NOTIMPL; }

// A copy that the caller frees with CoTaskMemFree, as WebView2's own strings are.
LPWSTR co_string(const std::wstring& text);

// IUnknown for objects that live on the test's stack.
template <class Interface>
class Fake : public Interface {
  public:
    // The requested IID is ignored: every query succeeds and yields this object seen as Interface,
    // with no AddRef, which the fixed counts below make harmless.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
        *object = static_cast<Interface*>(this);
        return S_OK;
    }
    // AddRef and Release return fixed nonzero counts and never delete, so lifetime is purely the
    // enclosing C++ scope's; a fake must outlive every pointer the backend keeps to it.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
};

// Every method answers E_NOTIMPL, so this object only gives FakeEnvironment a response pointer to
// hand out that a test can compare.
class FakeResourceResponse final : public Fake<ICoreWebView2WebResourceResponse> {
  public:
    CIVORA_NOT_USED(get_Content(IStream**))
    CIVORA_NOT_USED(put_Content(IStream*))
    CIVORA_NOT_USED(get_Headers(ICoreWebView2HttpResponseHeaders**))
    CIVORA_NOT_USED(get_StatusCode(int*))
    CIVORA_NOT_USED(put_StatusCode(int))
    CIVORA_NOT_USED(get_ReasonPhrase(LPWSTR*))
    CIVORA_NOT_USED(put_ReasonPhrase(LPCWSTR))
};

// Makes responses, and keeps what the last one was made of.
class FakeEnvironment final : public Fake<ICoreWebView2Environment> {
  public:
    // The response it hands back is the embedded response member, so every call yields the same
    // address.
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(
        IStream* content, int status_code, LPCWSTR reason, LPCWSTR headers_text,
        ICoreWebView2WebResourceResponse** made) override;
    CIVORA_NOT_USED(CreateCoreWebView2Controller(
        HWND, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler*))
    CIVORA_NOT_USED(get_BrowserVersionString(LPWSTR*))
    CIVORA_NOT_USED(add_NewBrowserVersionAvailable(
        ICoreWebView2NewBrowserVersionAvailableEventHandler*, EventRegistrationToken*))
    CIVORA_NOT_USED(remove_NewBrowserVersionAvailable(EventRegistrationToken))

    FakeResourceResponse response;
    // Zero and the empty strings below are the values before any CreateWebResourceResponse call.
    int status = 0;
    std::wstring reason_phrase;
    std::wstring headers;
    // Kept as narrow bytes, unlike the reason and headers, which arrive as wide LPCWSTR text.
    std::string body;
};

class FakeResourceRequest final : public Fake<ICoreWebView2WebResourceRequest> {
  public:
    // The URI is taken by value and moved in; get_Uri must return it as a CoTaskMemFree-able copy,
    // as co_string makes.
    explicit FakeResourceRequest(std::wstring uri) : uri_(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
    CIVORA_NOT_USED(put_Uri(LPCWSTR))
    CIVORA_NOT_USED(get_Method(LPWSTR*))
    CIVORA_NOT_USED(put_Method(LPCWSTR))
    CIVORA_NOT_USED(get_Content(IStream**))
    CIVORA_NOT_USED(put_Content(IStream*))
    CIVORA_NOT_USED(get_Headers(ICoreWebView2HttpRequestHeaders**))

  private:
    std::wstring uri_;
};

class FakeResourceRequestedArgs final : public Fake<ICoreWebView2WebResourceRequestedEventArgs> {
  public:
    // The URI goes straight into the embedded request, so get_Request reaches a member rather than
    // a separate allocation.
    explicit FakeResourceRequestedArgs(std::wstring uri) : request_(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override;
    // The public response pointer starts null, so a test can tell that a handler never answered
    // the request.
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override;
    CIVORA_NOT_USED(get_Response(ICoreWebView2WebResourceResponse**))
    CIVORA_NOT_USED(GetDeferral(ICoreWebView2Deferral**))
    CIVORA_NOT_USED(get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT*))

    ICoreWebView2WebResourceResponse* response = nullptr;

  private:
    FakeResourceRequest request_;
};

class FakeWebMessageArgs final : public Fake<ICoreWebView2WebMessageReceivedEventArgs> {
  public:
    // Source and JSON are separate because the backend reads them through separate getters,
    // get_Source and get_WebMessageAsJson.
    FakeWebMessageArgs(std::wstring source, std::wstring json)
        : source_(std::move(source)), json_(std::move(json)) {}
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override;
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* value) override;
    CIVORA_NOT_USED(TryGetWebMessageAsString(LPWSTR*))

  private:
    std::wstring source_;
    std::wstring json_;
};

class FakeNavigationArgs final : public Fake<ICoreWebView2NavigationStartingEventArgs> {
  public:
    FakeNavigationArgs(std::wstring uri, bool user_initiated)
        : uri_(std::move(uri)), user_initiated_(user_initiated) {}
    // Of the URI, initiator and cancel accessors, only put_Cancel writes anything back; cancelled
    // starts false so an untouched navigation reads as allowed.
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override;
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override;
    CIVORA_NOT_USED(get_IsRedirected(BOOL*))
    CIVORA_NOT_USED(get_RequestHeaders(ICoreWebView2HttpRequestHeaders**))
    CIVORA_NOT_USED(get_Cancel(BOOL*))
    CIVORA_NOT_USED(get_NavigationId(UINT64*))

    bool cancelled = false;

  private:
    std::wstring uri_;
    // Held as bool, although get_IsUserInitiated reports it through a BOOL out parameter.
    bool user_initiated_;
};

class FakeNewWindowArgs final : public Fake<ICoreWebView2NewWindowRequestedEventArgs> {
  public:
    FakeNewWindowArgs(std::wstring uri, bool user_initiated)
        : uri_(std::move(uri)), user_initiated_(user_initiated) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override;
    // handled starts false, so a test can tell whether the backend claimed the new window request.
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override;
    CIVORA_NOT_USED(put_NewWindow(ICoreWebView2*))
    CIVORA_NOT_USED(get_NewWindow(ICoreWebView2**))
    CIVORA_NOT_USED(get_Handled(BOOL*))
    CIVORA_NOT_USED(GetDeferral(ICoreWebView2Deferral**))
    CIVORA_NOT_USED(get_WindowFeatures(ICoreWebView2WindowFeatures**))

    bool handled = false;

  private:
    std::wstring uri_;
    bool user_initiated_;
};

class FakeDownloadOperation final : public Fake<ICoreWebView2DownloadOperation> {
  public:
    // Only get_Uri is implemented; every other download accessor or control answers E_NOTIMPL.
    explicit FakeDownloadOperation(std::wstring uri) : uri_(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
    CIVORA_NOT_USED(add_BytesReceivedChanged(ICoreWebView2BytesReceivedChangedEventHandler*,
                                             EventRegistrationToken*))
    CIVORA_NOT_USED(remove_BytesReceivedChanged(EventRegistrationToken))
    CIVORA_NOT_USED(add_EstimatedEndTimeChanged(ICoreWebView2EstimatedEndTimeChangedEventHandler*,
                                                EventRegistrationToken*))
    CIVORA_NOT_USED(remove_EstimatedEndTimeChanged(EventRegistrationToken))
    CIVORA_NOT_USED(add_StateChanged(ICoreWebView2StateChangedEventHandler*,
                                     EventRegistrationToken*))
    CIVORA_NOT_USED(remove_StateChanged(EventRegistrationToken))
    CIVORA_NOT_USED(get_ContentDisposition(LPWSTR*))
    CIVORA_NOT_USED(get_MimeType(LPWSTR*))
    CIVORA_NOT_USED(get_TotalBytesToReceive(INT64*))
    CIVORA_NOT_USED(get_BytesReceived(INT64*))
    CIVORA_NOT_USED(get_EstimatedEndTime(LPWSTR*))
    CIVORA_NOT_USED(get_ResultFilePath(LPWSTR*))
    CIVORA_NOT_USED(get_State(COREWEBVIEW2_DOWNLOAD_STATE*))
    CIVORA_NOT_USED(get_InterruptReason(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON*))
    CIVORA_NOT_USED(Cancel())
    CIVORA_NOT_USED(Pause())
    CIVORA_NOT_USED(Resume())
    CIVORA_NOT_USED(get_CanResume(BOOL*))

  private:
    std::wstring uri_;
};

class FakeDownloadArgs final : public Fake<ICoreWebView2DownloadStartingEventArgs> {
  public:
    explicit FakeDownloadArgs(std::wstring uri) : operation_(std::move(uri)) {}
    // Returns the embedded operation, whose lifetime is tied to these arguments.
    HRESULT STDMETHODCALLTYPE
    get_DownloadOperation(ICoreWebView2DownloadOperation** operation) override;
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override;
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override;
    CIVORA_NOT_USED(get_Cancel(BOOL*))
    CIVORA_NOT_USED(get_ResultFilePath(LPWSTR*))
    CIVORA_NOT_USED(put_ResultFilePath(LPCWSTR))
    CIVORA_NOT_USED(get_Handled(BOOL*))
    CIVORA_NOT_USED(GetDeferral(ICoreWebView2Deferral**))

    bool cancelled = false;
    // cancelled and handled are separate flags because the backend can set either or both through
    // put_Cancel and put_Handled.
    bool handled = false;

  private:
    // Built from the URI given to the constructor, so the download's URI is fixed for the object's
    // life.
    FakeDownloadOperation operation_;
};

#undef CIVORA_NOT_USED

}  // namespace civora::windows_host::testing

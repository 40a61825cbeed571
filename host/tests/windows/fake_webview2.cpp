/*
 * Implements the WebView2 test doubles. Getters hand back copies of the strings a fake was built
 * with, allocated with CoTaskMemAlloc, the allocator callers of the real interfaces free with.
 * Setters record Cancel, Handled and Response into public fields that the tests read.
 * FakeEnvironment captures the status, reason, headers and whole body of the response it is asked
 * to build and hands out its own response member. Every method here returns S_OK.
 */
#include "fake_webview2.hpp"

#include <cstring>

namespace civora::windows_host::testing {

LPWSTR co_string(const std::wstring& text) {
    // Counts the terminating null, so the copy is a complete C string: a 3-character text copies 8
    // bytes with Windows' 2-byte wchar_t.
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    std::memcpy(copy, text.c_str(), bytes);
    return copy;
}

HRESULT FakeEnvironment::CreateWebResourceResponse(IStream* content, int status_code,
                                                   LPCWSTR reason, LPCWSTR headers_text,
                                                   ICoreWebView2WebResourceResponse** made) {
    status = status_code;
    // A null reason or header text is stored as empty, which is what the 404 rows expect for
    // headers.
    reason_phrase = reason != nullptr ? reason : L"";
    headers = headers_text != nullptr ? headers_text : L"";
    body.clear();
    char buffer[4096];
    ULONG read = 0;
    // Reads the stream in 4096-byte pieces until a read fails or returns nothing, so a body of any
    // size is collected whole.
    while (SUCCEEDED(content->Read(buffer, sizeof buffer, &read)) && read > 0) {
        body.append(buffer, read);
    }
    *made = &response;
    return S_OK;
}

HRESULT FakeResourceRequest::get_Uri(LPWSTR* uri) {
    *uri = co_string(uri_);
    return S_OK;
}

HRESULT FakeResourceRequestedArgs::get_Request(ICoreWebView2WebResourceRequest** request) {
    *request = &request_;
    return S_OK;
}

HRESULT FakeResourceRequestedArgs::put_Response(ICoreWebView2WebResourceResponse* given) {
    response = given;
    return S_OK;
}

HRESULT FakeWebMessageArgs::get_Source(LPWSTR* value) {
    *value = co_string(source_);
    return S_OK;
}

HRESULT FakeWebMessageArgs::get_WebMessageAsJson(LPWSTR* value) {
    *value = co_string(json_);
    return S_OK;
}

HRESULT FakeNavigationArgs::get_Uri(LPWSTR* uri) {
    *uri = co_string(uri_);
    return S_OK;
}

HRESULT FakeNavigationArgs::get_IsUserInitiated(BOOL* value) {
    *value = user_initiated_ ? TRUE : FALSE;
    return S_OK;
}

HRESULT FakeNavigationArgs::put_Cancel(BOOL value) {
    // Only TRUE counts, so any other nonzero BOOL records false.
    cancelled = value == TRUE;
    return S_OK;
}

HRESULT FakeNewWindowArgs::get_Uri(LPWSTR* uri) {
    *uri = co_string(uri_);
    return S_OK;
}

HRESULT FakeNewWindowArgs::get_IsUserInitiated(BOOL* value) {
    *value = user_initiated_ ? TRUE : FALSE;
    return S_OK;
}

HRESULT FakeNewWindowArgs::put_Handled(BOOL value) {
    handled = value == TRUE;
    return S_OK;
}

HRESULT FakeDownloadOperation::get_Uri(LPWSTR* uri) {
    *uri = co_string(uri_);
    return S_OK;
}

HRESULT FakeDownloadArgs::get_DownloadOperation(ICoreWebView2DownloadOperation** operation) {
    *operation = &operation_;
    return S_OK;
}

HRESULT FakeDownloadArgs::put_Cancel(BOOL value) {
    cancelled = value == TRUE;
    return S_OK;
}

HRESULT FakeDownloadArgs::put_Handled(BOOL value) {
    handled = value == TRUE;
    return S_OK;
}

}  // namespace civora::windows_host::testing

/*
 * Builds WebView2 responses for requests under the app's origin from the stored file table. answer
 * takes the request's address, checks its origin exactly, asks answer_request for the file at its
 * path, and wraps the status, body and content type in a response that the environment makes.
 */
#include "windows/stored_pages.hpp"

#include <shlwapi.h>

#include <iostream>
#include <string_view>

#include "core/origin.hpp"
#include "windows/com_ptr.hpp"
#include "windows/text.hpp"

namespace civora::windows_host {

namespace {

// The path of an absolute URL: from the "/" after its authority up to its query or fragment.
std::string_view path_of(std::string_view url) {
    const auto authority = url.find("://");
    if (authority == std::string_view::npos) return {};
    const auto start = url.find_first_of("/?#", authority + 3);
    if (start == std::string_view::npos || url[start] != '/') return {};
    const auto end = url.find_first_of("?#", start);
    return url.substr(start, end == std::string_view::npos ? url.size() - start : end - start);
}

// Only the reason phrase comes from here; the status number goes out as the response gives it, so
// any status other than 200 and 404 reads as Internal Server Error.
const wchar_t* reason_of(int status) {
    switch (status) {
        case 200:
            return L"OK";
        case 404:
            return L"Not Found";
        default:
            return L"Internal Server Error";
    }
}

}  // namespace

std::wstring StoredPages::request_filter() const { return widen(app_origin_) + L"/*"; }

HRESULT StoredPages::answer(ICoreWebView2Environment* environment,
                            ICoreWebView2WebResourceRequestedEventArgs* args) const {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    HRESULT result = args->get_Request(request.put());
    if (FAILED(result)) return result;
    LPWSTR uri_text = nullptr;
    result = request->get_Uri(&uri_text);
    if (FAILED(result)) return result;
    const std::string uri = take_co_string(uri_text);
    // The filter is a pattern: https://civora.localhost.example/ would match a looser one.
    FileResponse response = origin_of(uri) == app_origin_ ? answer_request(files_, path_of(uri))
                                                          : FileResponse{404, {}, {}};
    if (log_requests_) std::cerr << "civora: GET " << uri << ' ' << response.status << '\n';

    // The body's size is cast to UINT; a stream that cannot be made ends the request with
    // E_OUTOFMEMORY and no response set.
    ComPtr<IStream> stream(
        SHCreateMemStream(response.body.data(), static_cast<UINT>(response.body.size())));
    if (!stream) return E_OUTOFMEMORY;
    std::wstring headers;
    if (!response.content_type.empty()) {
        headers = L"Content-Type: " + widen(response.content_type);
    }
    ComPtr<ICoreWebView2WebResourceResponse> answer;
    result = environment->CreateWebResourceResponse(
        stream.get(), response.status, reason_of(response.status), headers.c_str(), answer.put());
    if (FAILED(result)) return result;
    return args->put_Response(answer.get());
}

}  // namespace civora::windows_host

/*
 * Loads the WebView2 loader library from the program's own folder and calls into it through two
 * looked-up exports. One reports the installed runtime's version, and the other starts making a
 * web view environment. program_folder finds that folder from the running executable's path.
 */
#include "windows/webview2_loader.hpp"

#include "core/shell.hpp"
#include "windows/text.hpp"

namespace civora::windows_host {

namespace {

template <class Function>
Function function_of(HMODULE module, const char* name) {
    // Yields null when the export is absent, which the constructor checks.
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

std::wstring program_folder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD size =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        // A result equal to the buffer size means the path was cut short. A 300-character path in
        // a 260 buffer returns 260, so the buffer grows to 520 and the next call returns 300.
        if (size < path.size()) {
            path.resize(size);
            break;
        }
        path.resize(path.size() * 2);
    }
    // Keeps everything before the last separator; without one, the whole path is returned.
    return path.substr(0, path.find_last_of(L"\\/"));
}

WebView2Loader::WebView2Loader() {
    const std::wstring path = program_folder() + L"\\WebView2Loader.dll";
    // With an absolute path, this flag makes the library's own dependencies be searched from its
    // folder first.
    module_ = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module_ == nullptr) {
        throw StartupError("WebView2Loader.dll could not be loaded from " + narrow(path) +
                           " (error " + std::to_string(GetLastError()) + ")");
    }
    version_ =
        function_of<VersionFunction>(module_, "GetAvailableCoreWebView2BrowserVersionString");
    create_ = function_of<CreateFunction>(module_, "CreateCoreWebView2EnvironmentWithOptions");
    if (version_ == nullptr || create_ == nullptr) {
        // A throwing constructor runs no destructor, so the library is freed here.
        FreeLibrary(module_);
        throw StartupError(narrow(path) + " is not the WebView2 loader");
    }
}

WebView2Loader::~WebView2Loader() { FreeLibrary(module_); }

WebView2Loader::Runtime WebView2Loader::installed_runtime() const {
    LPWSTR version = nullptr;
    const HRESULT result = version_(nullptr, &version);
    if (FAILED(result))
        return {std::nullopt, "no WebView2 runtime found (" + hresult_text(result) + ")"};
    // A call that succeeds but gives no string also means there is no runtime.
    if (version == nullptr) return {std::nullopt, "no WebView2 runtime is installed"};
    return {take_co_string(version), {}};
}

HRESULT WebView2Loader::create_environment(
    const std::wstring& user_data_folder,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) const {
    // Passes no browser folder and no options; the result arrives later through handler.
    return create_(nullptr, user_data_folder.c_str(), nullptr, handler);
}

}  // namespace civora::windows_host

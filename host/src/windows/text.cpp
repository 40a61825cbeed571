/*
 * Converts between UTF-8 and UTF-16 with the Win32 code-page calls, takes strings that COM
 * allocated, and formats HRESULTs.
 */
#include "windows/text.hpp"

#include <cstdio>

namespace civora::windows_host {

// Two passes: the first call, with no buffer, gives the length in UTF-16 units, and the second
// fills a string of exactly that length; empty text returns early, since a zero length makes the
// call fail.
std::wstring widen(std::string_view text) {
    if (text.empty()) return {};
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

std::string narrow(std::wstring_view text) {
    if (text.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
    return out;
}

std::string take_co_string(LPWSTR text) {
    if (text == nullptr) return {};
    std::string out = narrow(text);
    CoTaskMemFree(text);
    return out;
}

std::string hresult_text(HRESULT result) {
    char text[16];
    // The 0x, eight hex digits and the terminating null take 11 of the 16 bytes.
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
    return text;
}

}  // namespace civora::windows_host

#pragma once

#include <objbase.h>
#include <windows.h>

#include <string>
#include <string_view>

namespace civora::windows_host {

// Windows speaks UTF-16; the core, UTF-8. Invalid sequences become U+FFFD.
std::wstring widen(std::string_view text);
std::string narrow(std::wstring_view text);

// Takes a string that a COM call allocated with CoTaskMemAlloc, frees it, and gives its text in
// UTF-8; empty when `text` is null.
std::string take_co_string(LPWSTR text);

// "0x80070002": an HRESULT as Windows' own messages write it.
std::string hresult_text(HRESULT result);

}  // namespace civora::windows_host

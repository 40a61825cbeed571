// Test helper, run under Wine beside the program: waits for a dialog titled with the first
// argument, writes its message (the text of its static controls) to standard output in UTF-8,
// and presses its OK button, as a user reading it would.

#include <windows.h>

#include <cstdio>
#include <string>

#include "windows/text.hpp"

namespace {

BOOL CALLBACK print_text(HWND control, LPARAM) {
    wchar_t name[16] = {};
    GetClassNameW(control, name, 16);
    if (lstrcmpiW(name, L"Static") != 0) return TRUE;
    const int length = GetWindowTextLengthW(control);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    GetWindowTextW(control, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(length));
    if (!text.empty()) {
        std::printf("%s\n", civora::windows_host::narrow(text).c_str());
    }
    return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 2;
    HWND dialog = nullptr;
    // The program under test starts a web view loader first; a loaded machine may need long.
    for (int tries = 0; tries < 1200 && dialog == nullptr; ++tries) {
        dialog = FindWindowW(L"#32770", argv[1]);
        if (dialog == nullptr) Sleep(100);
    }
    if (dialog == nullptr) {
        std::fprintf(stderr, "no dialog titled as asked\n");
        return 1;
    }
    EnumChildWindows(dialog, print_text, 0);
    std::fflush(stdout);
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return 0;
}

/*
 * Creates the program's Win32 window and runs its thread's message loop. The constructor sizes the
 * window from the saved size file and the work area, creates it, and stores `this` in its user
 * data; procedure reads that pointer to forward each message to handle. Other threads reach the
 * window through post, which queues a task under tasks_mutex_ and posts kRunTask for handle to
 * drain. WM_SIZE tracks the restored client size, WM_CLOSE writes it out, and WM_DESTROY detaches
 * the object and ends the loop.
 */
#include "windows/app_window.hpp"

#include <string>

#include "core/shell.hpp"
#include "core/window_size.hpp"
#include "windows/text.hpp"
#include "windows/user_folder.hpp"

namespace civora::windows_host {

namespace {

// A message in the application's range whose parameters carry nothing; the tasks wait in tasks_.
constexpr UINT kRunTask = WM_APP + 1;
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;
constexpr int kIconResource = 1;  // the icon group of the program's resources

// 96 dpi is 100% scale: at 144 dpi, 800 logical pixels become MulDiv(800, 144, 96) = 1200, rounded
// rather than truncated.
int scaled(int logical, UINT dpi) { return MulDiv(logical, static_cast<int>(dpi), 96); }
int unscaled(int physical, UINT dpi) { return MulDiv(physical, 96, static_cast<int>(dpi)); }

// The outer size of a window whose client area is `width` × `height` logical pixels.
SIZE outer_size(int width, int height, UINT dpi) {
    RECT rect{0, 0, scaled(width, dpi), scaled(height, dpi)};
    // Adds the caption and borders of kStyle at that DPI, with no menu.
    AdjustWindowRectExForDpi(&rect, kStyle, FALSE, 0, dpi);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

// The primary monitor's work area in logical pixels: the window is placed there first.
ScreenArea work_area(UINT dpi) {
    RECT area{};
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0)) {
        return {kLargestWindow, kLargestWindow};
    }
    return {unscaled(area.right - area.left, dpi), unscaled(area.bottom - area.top, dpi)};
}

HICON program_icon(int metric) {
    const int size = GetSystemMetrics(metric);
    return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kIconResource),
                                         IMAGE_ICON, size > 0 ? size : 32, size > 0 ? size : 32,
                                         0));
}

void register_class(WNDPROC procedure) {
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = procedure;
    type.hInstance = GetModuleHandleW(nullptr);
    type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    type.lpszClassName = kWindowClass;
    type.hIcon = program_icon(SM_CXICON);
    type.hIconSm = program_icon(SM_CXSMICON);
    if (RegisterClassExW(&type) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        throw StartupError("the window class could not be registered");
    }
}

}  // namespace

void bring_forward(HWND window) {
    if (IsIconic(window) || !IsWindowVisible(window)) ShowWindow(window, SW_RESTORE);
    SetForegroundWindow(window);
}

AppWindow::AppWindow(const AppConfig& config, std::filesystem::path size_file)
    : window_config_(config.window), size_file_(std::move(size_file)) {
    register_class(&AppWindow::procedure);
    // The window has no DPI of its own before it exists, so the system's DPI sizes it;
    // WM_DPICHANGED adjusts it on another monitor.
    const UINT dpi = GetDpiForSystem();
    const auto saved = read_user_file(size_file_, kMaxSavedText);
    const WindowSize size = restored_size(saved.value_or(""), window_config_, work_area(dpi));
    restored_ = {size.width, size.height};
    const SIZE outer = outer_size(size.width, size.height, dpi);
    const std::wstring title = widen(window_config_.title);
    window_ =
        CreateWindowExW(0, kWindowClass, title.c_str(), kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                        outer.cx, outer.cy, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (window_ == nullptr) throw StartupError("the window could not be created");
    // Until this line procedure forwards nothing, so messages sent during CreateWindowExW, such as
    // WM_GETMINMAXINFO, get only the default handling.
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    ShowWindow(window_, size.maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
    UpdateWindow(window_);
}

AppWindow::~AppWindow() {
    if (window_ != nullptr) DestroyWindow(window_);
}

void AppWindow::post(std::function<void()> task) {
    {
        std::lock_guard lock(tasks_mutex_);
        tasks_.push_back(std::move(task));
    }
    // The task is queued before the post, so the wake-up finds it; a later wake-up may find the
    // queue already emptied by an earlier drain.
    PostMessageW(window_, kRunTask, 0, 0);
}

void AppWindow::run_tasks() {
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(tasks_mutex_);
            if (tasks_.empty()) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

void AppWindow::on_resize(std::function<void(const RECT&)> listener) {
    on_resize_ = std::move(listener);
    RECT client{};
    GetClientRect(window_, &client);
    // The new listener is called at once, without waiting for the next WM_SIZE.
    if (on_resize_) on_resize_(client);
}

int AppWindow::run_loop() {
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // WM_QUIT ends the loop, and its wParam holds the code given to PostQuitMessage.
    return static_cast<int>(message.wParam);
}

void AppWindow::abandon() {
    if (window_ == nullptr) return;
    DestroyWindow(window_);
}

void AppWindow::keep_size() const {
    // The last restored size goes with whether the window is maximized now, so the window reopens
    // maximized and un-maximizes to that size.
    const WindowSize size{static_cast<int>(restored_.cx), static_cast<int>(restored_.cy),
                          IsZoomed(window_) != FALSE};
    write_user_file(size_file_, saved_text(size));
}

LRESULT CALLBACK AppWindow::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<AppWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
    return self->handle(message, wparam, lparam);
}

LRESULT AppWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case kRunTask:
            run_tasks();
            return 0;
        case WM_GETMINMAXINFO: {
            const UINT dpi = GetDpiForWindow(window_);
            // The minimum is a logical client size, turned into an outer size at the current DPI.
            const SIZE least = outer_size(window_config_.min_width, window_config_.min_height, dpi);
            auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
            limits->ptMinTrackSize = {least.cx, least.cy};
            return 0;
        }
        case WM_DPICHANGED: {
            const auto* suggested = reinterpret_cast<const RECT*>(lparam);
            // The system's suggested rectangle keeps the window's logical size at the new DPI.
            SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                         suggested->right - suggested->left, suggested->bottom - suggested->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_SIZE: {
            RECT client{};
            GetClientRect(window_, &client);
            // Only a normal size is remembered: maximized and minimized windows report other
            // client areas, and a minimized one reports zero.
            if (wparam == SIZE_RESTORED) {
                const UINT dpi = GetDpiForWindow(window_);
                restored_ = {unscaled(client.right, dpi), unscaled(client.bottom, dpi)};
            }
            if (on_resize_) on_resize_(client);
            return 0;
        }
        case WM_CLOSE:
            keep_size();
            DestroyWindow(window_);
            return 0;
        case WM_DESTROY:
            // From here procedure no longer reaches this object, and a null window_ keeps the
            // destructor and abandon from destroying the window again.
            SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
            window_ = nullptr;
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window_, message, wparam, lparam);
    }
}

}  // namespace civora::windows_host

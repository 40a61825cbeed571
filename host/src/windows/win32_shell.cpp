/*
 * Runs the program's single window. It yields to a copy already running, checks the web view
 * runtime and makes the user folder. It then builds the window and its web view and runs the
 * message loop. A web view failure kept by the host is thrown only after the loop has ended and
 * the host has stopped.
 */
#include "windows/win32_shell.hpp"

#include <windows.h>

#include <memory>
#include <string>

#include "core/bridge_script.hpp"
#include "core/window_size.hpp"
#include "windows/app_window.hpp"
#include "windows/single_instance.hpp"
#include "windows/text.hpp"
#include "windows/user_folder.hpp"
#include "windows/webview2_loader.hpp"
#include "windows/webview_host.hpp"

namespace civora::windows_host {

// The message, in French, names the product and the missing runtime. It has no owner window and is
// brought to the foreground.
void tell_runtime_missing(const AppConfig& config) {
    const std::wstring product = widen(config.product_name);
    const std::wstring text =
        product +
        L" ne peut pas démarrer : le moteur d'affichage web Microsoft Edge WebView2 est absent.\n\n"
        L"Installez le « runtime WebView2 » depuis la page de Microsoft "
        L"https://developer.microsoft.com/microsoft-edge/webview2/ , puis relancez l'application.";
    MessageBoxW(nullptr, text.c_str(), product.c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

int Win32Shell::run(const AppContext& context) {
    const AppConfig& config = context.config;
    const SingleInstance instance(widen(config.identifier));
    // If the running copy's window cannot be shown, this copy starts anyway.
    if (!instance.first() && SingleInstance::show_running_copy(kWindowClass)) return 0;
    const WebView2Loader loader;
    if (const auto runtime = loader.installed_runtime(); !runtime.version) {
        tell_runtime_missing(config);
        // The dialog comes first, so the user is told even if the error is only logged.
        throw StartupError("the web view runtime (WebView2) is missing: " + runtime.cause);
    }
    const std::filesystem::path folder = user_folder(config.product_name);
    AppWindow window(config, folder / "window");
    WebViewHost host(context, window);
    // The web view's data goes in the WebView2 subfolder of the user folder.
    host.start(loader, (folder / "WebView2").wstring());
    const int status = window.run_loop();
    host.stop();
    if (!host.failure().empty()) throw StartupError(host.failure());
    return status;
}

}  // namespace civora::windows_host

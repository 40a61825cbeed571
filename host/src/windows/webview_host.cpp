/*
 * Builds the window's web view in three asynchronous steps and wires the program's handlers into
 * it. start asks the loader for an environment. Its callback, environment_created, asks that
 * environment for a controller on the window, and controller_created then runs set_up_view, which
 * sets options, installs request, message, navigation, new-window and download handlers and the
 * page scripts, and navigates last. Any failed step goes through fail, which keeps the first cause
 * and abandons the window. view_ stays empty until set_up_view fills it and again after stop, so
 * the callbacks handed to the helpers check it.
 */
#include "windows/webview_host.hpp"

#include <chrono>

#include "windows/app_scripts.hpp"
#include "windows/com_handler.hpp"
#include "windows/text.hpp"

namespace civora::windows_host {

// Members are built in declaration order: work_ comes before channel_ and guard_, which take it,
// so reordering the fields would hand them an unbuilt object.
WebViewHost::WebViewHost(const AppContext& context, AppWindow& window)
    : context_(context),
      window_(window),
      work_(window),
      pages_(context.files, context.config.app_origin, context.log_requests),
      channel_(
          context.dispatcher, std::string(context.config.window.label), work_,
          [this](const std::wstring& json) {
              // Messages from commands that finish while there is no view are dropped.
              if (view_) view_->PostWebMessageAsJson(json.c_str());
          },
          context.log_requests),
      guard_(context.config.app_origin, context.services, work_, context.log_requests),
      opening_(context.services, context.dispatcher.permissions(),
               std::string(context.config.window.label), window,
               {[this] { bring_forward(window_.handle()); },
                [this] {
                    // Empty when the view is not there yet or its address cannot be read.
                    LPWSTR source = nullptr;
                    if (!view_ || FAILED(view_->get_Source(&source))) return std::string();
                    return take_co_string(source);
                },
                [this](const std::wstring& script) {
                    // Runs without a completion handler, so the script's result and any failure
                    // are not seen.
                    if (view_) view_->ExecuteScript(script.c_str(), nullptr);
                }},
               context.log_requests) {}

void WebViewHost::start(const WebView2Loader& loader, const std::wstring& user_data_folder) {
    ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> handler(
        make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
            IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
            [this](HRESULT result, ICoreWebView2Environment* environment) {
                return environment_created(result, environment);
            }));
    const HRESULT result = loader.create_environment(user_data_folder, handler.get());
    // Only a failure to start the request is seen here; a failure later on arrives in
    // environment_created.
    if (FAILED(result)) fail("the web view's environment could not be made", result);
}

HRESULT WebViewHost::environment_created(HRESULT result, ICoreWebView2Environment* environment) {
    if (FAILED(result) || environment == nullptr) {
        fail("the web view's environment could not be made", result);
        // S_OK goes back to the runtime because the failure is already recorded through fail.
        return S_OK;
    }
    // Kept because the resource handler needs the environment later to answer requests.
    environment_ = ComPtr<ICoreWebView2Environment>::shared(environment);
    ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> handler(
        make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
            IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
            [this](HRESULT created, ICoreWebView2Controller* controller) {
                return controller_created(created, controller);
            }));
    // The controller is hosted in the program's window, and its answer comes back in
    // controller_created.
    result = environment->CreateCoreWebView2Controller(window_.handle(), handler.get());
    if (FAILED(result)) fail("the web view could not be created", result);
    return S_OK;
}

HRESULT WebViewHost::controller_created(HRESULT result, ICoreWebView2Controller* controller) {
    if (FAILED(result) || controller == nullptr) {
        fail("the web view could not be created", result);
        return S_OK;
    }
    controller_ = ComPtr<ICoreWebView2Controller>::shared(controller);
    result = set_up_view();
    if (FAILED(result)) fail("the web view could not be set up", result);
    return S_OK;
}

HRESULT WebViewHost::set_up_view() {
    // view_ is filled first because every step below uses it.
    HRESULT result = controller_->get_CoreWebView2(view_.put());
    if (FAILED(result)) return result;
    const AppConfig& config = context_.config;
    // The callback dereferences controller_, so it is registered only after controller_ is set.
    window_.on_resize([this](const RECT& client) { controller_->put_Bounds(client); });

    ComPtr<ICoreWebView2Settings> settings;
    // If the settings cannot be read, they stay as the runtime has them and set-up goes on.
    if (SUCCEEDED(view_->get_Settings(settings.put()))) {
        // Developer tools are enabled only when the configuration took them from the environment.
        settings->put_AreDevToolsEnabled(config.inspector_from_environment ? TRUE : FALSE);
        settings->put_IsStatusBarEnabled(FALSE);
    }

    // One token serves every registration below; none is kept, so the handlers stay for the view's
    // life.
    EventRegistrationToken token{};
    if (config.serves_stored_files) {
        // The filter from pages_ limits which requests reach the handler below, which answers them
        // from stored files using environment_.
        const std::wstring filter = pages_.request_filter();
        result = view_->AddWebResourceRequestedFilter(filter.c_str(),
                                                      COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
        if (FAILED(result)) return result;
        result = view_->add_WebResourceRequested(
            ComPtr<ICoreWebView2WebResourceRequestedEventHandler>(
                make_handler<ICoreWebView2WebResourceRequestedEventHandler>(
                    IID_ICoreWebView2WebResourceRequestedEventHandler,
                    [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                        return pages_.answer(environment_.get(), args);
                    }))
                .get(),
            &token);
        if (FAILED(result)) return result;
    }

    // Scripts are added before navigating, so each runs at every new document, the first one
    // included.
    for (const std::wstring& script : app_scripts(context_.secret, config.app_origin)) {
        result = view_->AddScriptToExecuteOnDocumentCreated(script.c_str(), nullptr);
        if (FAILED(result)) return result;
    }

    result = view_->add_WebMessageReceived(
        ComPtr<ICoreWebView2WebMessageReceivedEventHandler>(
            make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
                IID_ICoreWebView2WebMessageReceivedEventHandler,
                [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                    return channel_.receive(args);
                }))
            .get(),
        &token);
    if (FAILED(result)) return result;

    // frames is captured by reference, so guard_ must outlive these handlers; top picks the
    // top-frame or the inner-frame check.
    const auto navigation_handler = [](NavigationGuard& frames, bool top) {
        return ComPtr<ICoreWebView2NavigationStartingEventHandler>(
            make_handler<ICoreWebView2NavigationStartingEventHandler>(
                IID_ICoreWebView2NavigationStartingEventHandler,
                [&frames, top](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                    return top ? frames.top_frame_navigation(args)
                               : frames.inner_frame_navigation(args);
                }));
    };
    result = view_->add_NavigationStarting(navigation_handler(guard_, true).get(), &token);
    if (FAILED(result)) return result;
    result = view_->add_FrameNavigationStarting(navigation_handler(guard_, false).get(), &token);
    if (FAILED(result)) return result;
    result = view_->add_NewWindowRequested(
        ComPtr<ICoreWebView2NewWindowRequestedEventHandler>(
            make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
                IID_ICoreWebView2NewWindowRequestedEventHandler,
                [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                    return guard_.new_window(args);
                }))
            .get(),
        &token);
    if (FAILED(result)) return result;
    // Downloads are told only by the newer interface; a runtime without it is too old to run.
    const auto downloads = view_.query<ICoreWebView2_4>(IID_ICoreWebView2_4);
    // E_NOINTERFACE makes controller_created report that the view could not be set up.
    if (!downloads) return E_NOINTERFACE;
    result = downloads->add_DownloadStarting(
        ComPtr<ICoreWebView2DownloadStartingEventHandler>(
            make_handler<ICoreWebView2DownloadStartingEventHandler>(
                IID_ICoreWebView2DownloadStartingEventHandler,
                [this](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
                    return guard_.download(args);
                }))
            .get(),
        &token);
    if (FAILED(result)) return result;

    const std::wstring page = widen(config.page_url);
    // Navigating last means every handler and script is in place when the first document loads.
    return view_->Navigate(page.c_str());
}

void WebViewHost::fail(const std::string& step, HRESULT result) {
    // Only the first failure is kept: a failed environment reads "the web view's environment could
    // not be made" followed by the HRESULT text. Later failures still abandon the window.
    if (failure_.empty()) failure_ = step + " (" + hresult_text(result) + ")";
    window_.abandon();
}

void WebViewHost::stop() {
    // Commands still running may answer through the view, so they get up to five seconds before it
    // is closed.
    work_.wait(std::chrono::milliseconds(5000));
    if (controller_) controller_->Close();
    // Released in reverse order of creation: view, then controller, then environment.
    view_.reset();
    controller_.reset();
    environment_.reset();
}

}  // namespace civora::windows_host

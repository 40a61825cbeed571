#pragma once

#include <functional>
#include <string>

#include "core/commands.hpp"
#include "windows/background_work.hpp"
#include "windows/webview2.hpp"

namespace civora::windows_host {

// Carries the page's commands from the web view's message channel (chrome.webview) to the
// dispatcher, which runs off the window's thread, and each answer back to the page as a message
// naming the request it answers.
class CommandChannel {
  public:
    // Posts one JSON message to the page (the web view's PostWebMessageAsJson).
    using Reply = std::function<void(const std::wstring& json)>;

    CommandChannel(const CommandDispatcher& dispatcher, std::string window_label,
                   BackgroundWork& work, Reply reply, bool log_requests)
        : dispatcher_(dispatcher),
          window_label_(std::move(window_label)),
          work_(work),
          reply_(std::move(reply)),
          log_requests_(log_requests) {}

    // Called on the window's thread each time the page itself is allowed to notify, or notifies.
    void on_page_notifies(std::function<void()> listener) { page_notifies_ = std::move(listener); }

    // One message of the web view, on the window's thread.
    HRESULT receive(ICoreWebView2WebMessageReceivedEventArgs* args);

    // How the injected bridge posts to this channel: each message text goes out with a number,
    // and the promise settles with the answer that comes back under that number.
    static std::string post_message_script();

  private:
    const CommandDispatcher& dispatcher_;
    std::string window_label_;
    BackgroundWork& work_;
    Reply reply_;
    bool log_requests_;
    std::function<void()> page_notifies_;
};

}  // namespace civora::windows_host

#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "core/commands.hpp"

namespace civora::linux_host {

// Carries the page's commands from the web view's message channel to the dispatcher, which runs
// on a worker thread, and the answers back to the page's promises.
class CommandChannel {
  public:
    CommandChannel(const CommandDispatcher& dispatcher, std::string window_label, bool log_requests)
        : dispatcher_(dispatcher),
          window_label_(std::move(window_label)),
          log_requests_(log_requests) {}

    // `this` must outlive both. Returns false when the channel could not be registered.
    bool attach(WebKitUserContentManager* content, WebKitWebView* view);
    // Called on the main loop each time the page itself is allowed to notify, or notifies.
    void on_page_notifies(std::function<void()> listener) { page_notifies_ = std::move(listener); }

    // How the injected bridge posts to this channel: WebKit's script message handler, which
    // answers each message with a promise of the reply.
    static std::string post_message_script();

  private:
    static gboolean on_message(WebKitUserContentManager*, JSCValue* message,
                               WebKitScriptMessageReply* reply, gpointer self);
    void receive(JSCValue* message, WebKitScriptMessageReply* reply);

    const CommandDispatcher& dispatcher_;
    std::string window_label_;
    bool log_requests_;
    WebKitWebView* view_ = nullptr;
    std::function<void()> page_notifies_;
};

}  // namespace civora::linux_host

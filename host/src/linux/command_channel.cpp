/*
 * Takes each page message on the main loop and copies what the dispatcher needs into a shared
 * PendingCommand. It runs the dispatcher on a worker thread through run_in_background, then
 * answers the page's promise back on the main loop. The shared pointer keeps the reply, the JS
 * context and the result alive across both callbacks. The dispatcher is captured by reference, so
 * it must outlive any work still running.
 */
#include "linux/command_channel.hpp"

#include <iostream>
#include <memory>
#include <string_view>

#include "linux/background.hpp"
#include "linux/glib_ptr.hpp"

namespace civora::linux_host {

namespace {

using ReplyPtr = GOwned<WebKitScriptMessageReply, webkit_script_message_reply_unref>;

// Name of the web view's message channel that carries the page's commands.
constexpr std::string_view kCommandChannel = "civora";

struct PendingCommand {
    ReplyPtr reply;
    GObjectPtr<JSCContext> context;  // makes the answer's value
    std::string window_label;
    std::string page_url;
    std::string body;
    // Stays a failure with empty text until the worker stores the dispatcher's answer.
    CommandResult result{false, {}};
};

}  // namespace

bool CommandChannel::attach(WebKitUserContentManager* content, WebKitWebView* view) {
    view_ = view;
    const std::string channel(kCommandChannel);
    // A null world name registers the handler in the default script world.
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(
            content, channel.c_str(), nullptr)) {
        return false;
    }
    // The detailed signal name delivers only this channel's messages.
    const std::string signal = "script-message-with-reply-received::" + channel;
    g_signal_connect(content, signal.c_str(), G_CALLBACK(on_message), this);
    return true;
}

std::string CommandChannel::post_message_script() {
    // Bound at once: page scripts can reach the handler object and replace its method later.
    return "((channel) => channel && channel.postMessage.bind(channel))("
           "window.webkit?.messageHandlers?.['" +
           std::string(kCommandChannel) + "'])";
}

// TRUE tells WebKit the message is handled and its reply will come later, here from the done
// callback.
gboolean CommandChannel::on_message(WebKitUserContentManager*, JSCValue* message,
                                    WebKitScriptMessageReply* reply, gpointer self) {
    static_cast<CommandChannel*>(self)->receive(message, reply);
    return TRUE;
}

void CommandChannel::receive(JSCValue* message, WebKitScriptMessageReply* reply) {
    // The signal does not say which frame sent the message; the secret in the body and the
    // address of the top frame are what the dispatcher checks.
    auto pending = std::make_shared<PendingCommand>();
    // Both are referenced because they are used after this function returns: the reply to answer,
    // and the context to build the answer's string.
    pending->reply.reset(webkit_script_message_reply_ref(reply));
    pending->context = add_ref(jsc_value_get_context(message));
    pending->window_label = window_label_;
    // The address is read now, on the main loop, and not from the worker thread.
    const char* uri = webkit_web_view_get_uri(view_);
    pending->page_url = uri ? uri : "";
    // A message that is not a string leaves the body empty, and the dispatcher still receives it.
    if (jsc_value_is_string(message)) {
        GCharPtr text(jsc_value_to_string(message));
        pending->body = text.get();
    }

    const CommandDispatcher& dispatcher = dispatcher_;
    const bool log = log_requests_;
    run_in_background(
        [pending, &dispatcher] {
            pending->result =
                dispatcher.handle({pending->window_label, pending->page_url, pending->body});
        },
        [pending, log, page_notifies = page_notifies_] {
            const CommandResult& result = pending->result;
            if (result.page_notifies && page_notifies) page_notifies();
            // A success resolves the page's promise with the text; a failure rejects it with the
            // text as its message, logged only when logging was asked for.
            if (result.ok) {
                auto value =
                    take_ref(jsc_value_new_string(pending->context.get(), result.text.c_str()));
                webkit_script_message_reply_return_value(pending->reply.get(), value.get());
            } else {
                if (log) std::cerr << "civora: command refused: " << result.text << '\n';
                webkit_script_message_reply_return_error_message(pending->reply.get(),
                                                                 result.text.c_str());
            }
        });
}

}  // namespace civora::linux_host

/*
 * Turns each web message into a command that runs off the window's thread and is answered back on
 * it. receive takes an integer id and an optional text from the JSON. A PendingCommand shared by
 * the job and the reply carries the dispatcher's result. The answer echoes the id with ok and
 * text.
 */
#include "windows/command_channel.hpp"

#include <cstdint>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "windows/text.hpp"

namespace civora::windows_host {

namespace detail {
extern const std::string_view kPostMessage;
}  // namespace detail

namespace {

struct PendingCommand {
    std::int64_t id = 0;
    std::string page_url;
    std::string body;
    CommandResult result{false, {}};
};

}  // namespace

std::string CommandChannel::post_message_script() { return std::string(detail::kPostMessage); }

HRESULT CommandChannel::receive(ICoreWebView2WebMessageReceivedEventArgs* args) {
    LPWSTR source = nullptr;
    LPWSTR json = nullptr;
    // A message that cannot be read is dropped without an answer, and the source string is still
    // freed.
    if (FAILED(args->get_Source(&source)) || FAILED(args->get_WebMessageAsJson(&json))) {
        take_co_string(source);
        return S_OK;
    }
    auto pending = std::make_shared<PendingCommand>();
    // The document that posted, whichever frame it is in: a framed site posts under its own
    // address, which the dispatcher refuses, and the secret in the body is what it cannot know.
    pending->page_url = take_co_string(source);
    // Parsing without exceptions turns bad JSON into a discarded value, which fails is_object, so
    // the message is dropped.
    const auto message = nlohmann::json::parse(take_co_string(json), nullptr, false);
    if (!message.is_object() || !message.contains("id") || !message["id"].is_number_integer()) {
        return S_OK;
    }
    pending->id = message["id"].get<std::int64_t>();
    if (message.contains("text") && message["text"].is_string()) {
        pending->body = message["text"].get<std::string>();
    }

    // The job captures the dispatcher by reference and the label by copy; the reply captures this,
    // so the channel must outlive every job.
    const CommandDispatcher& dispatcher = dispatcher_;
    work_.run(
        [pending, &dispatcher, label = window_label_] {
            pending->result = dispatcher.handle({label, pending->page_url, pending->body});
        },
        [this, pending] {
            const CommandResult& result = pending->result;
            if (result.page_notifies && page_notifies_) page_notifies_();
            if (!result.ok && log_requests_) {
                std::cerr << "civora: command refused: " << result.text << '\n';
            }
            const nlohmann::json answer = {
                {"id", pending->id}, {"ok", result.ok}, {"text", result.text}};
            // Invalid UTF-8 in the result's text is replaced rather than making the dump throw.
            reply_(widen(answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
        });
    return S_OK;
}

}  // namespace civora::windows_host

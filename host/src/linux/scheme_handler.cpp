/*
 * Serves the app scheme from stored files. Only requests whose origin equals the app's origin get
 * an answer from the file table; any other host of the scheme gets an empty 404. The scheme is
 * registered as secure and CORS-enabled, and the response body is handed to WebKit without a copy.
 */
#include "linux/scheme_handler.hpp"

#include <iostream>
#include <vector>

#include "core/config.hpp"
#include "core/origin.hpp"
#include "linux/glib_ptr.hpp"

namespace civora::linux_host {

void SchemeHandler::register_on(WebKitWebContext* context) {
    const std::string scheme(kAppScheme);
    // `this` is passed with no destroy notify, so the handler must outlive the context.
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Marking the scheme secure and CORS-enabled lets its pages use secure-context features and
    // cross-origin fetches like an HTTPS origin.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

void SchemeHandler::on_request(WebKitURISchemeRequest* request, gpointer self) {
    static_cast<const SchemeHandler*>(self)->answer(request);
}

void SchemeHandler::answer(WebKitURISchemeRequest* request) const {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    // Only the app's own host is served: civora://elsewhere/ would be another origin.
    FileResponse response = origin_of(uri ? uri : "") == app_origin_
                                ? answer_request(files_, path ? path : "")
                                : FileResponse{404, {}, {}};
    if (log_requests_) {
        std::cerr << "civora: " << webkit_uri_scheme_request_get_http_method(request) << ' '
                  << (uri ? uri : "") << ' ' << response.status << '\n';
    }

    // The body moves to the heap and the GBytes frees it once the stream and WebKit let go, so the
    // bytes are never copied.
    auto* body = new std::vector<std::uint8_t>(std::move(response.body));
    GOwned<GBytes, g_bytes_unref> bytes(g_bytes_new_with_free_func(
        body->data(), body->size(),
        [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, body));
    auto stream = take_ref(g_memory_input_stream_new_from_bytes(bytes.get()));
    auto answer = take_ref(webkit_uri_scheme_response_new(
        stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
    webkit_uri_scheme_response_set_status(answer.get(), static_cast<guint>(response.status),
                                          nullptr);
    // With no content type set, WebKit chooses the type itself.
    if (!response.content_type.empty()) {
        const std::string type(response.content_type);
        webkit_uri_scheme_response_set_content_type(answer.get(), type.c_str());
    }
    webkit_uri_scheme_request_finish_with_response(request, answer.get());
}

}  // namespace civora::linux_host

/*
 * Serves the embedded pages under the page scheme directly from WebKitGTK. register_page_scheme
 * runs once per process: it stores the policy, registers serve_page on the default web context,
 * and marks the scheme secure and CORS-enabled. serve_page resolves the request path through the
 * page store and fills in a fresh nonce. It answers with the content, its media type, the stored
 * policy and no-store caching.
 */
#include "ui/page_scheme.hpp"

#include <webkit2/webkit2.h>

#include <mutex>
#include <string>

#include "platform/random.hpp"
#include "ui/bridge_protocol.hpp"
#include "ui/page_store.hpp"

namespace ostrane::ui::webkit {
namespace {

// Set once in register_page_scheme before the scheme is registered, then read by every response.
std::string g_policy;

void serve_page(WebKitURISchemeRequest* request, gpointer) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    const pages::EmbeddedFile* file = pages::find_page(path ? path : "");
    // find_page falls back to index.html, so this error is reached only when that page is not
    // embedded either.
    if (file == nullptr) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "page not embedded");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // A new random nonce is made for each response, so every load of a page gets its own.
    const std::string body = pages::prepare_page(*file, platform::random_hex(16));
    const auto size = static_cast<gssize>(body.size());
    // The stream owns a copy of the body, freed with g_free, because body is destroyed when this
    // function returns.
    GInputStream* stream = g_memory_input_stream_new_from_data(g_memdup2(body.data(), body.size()), size, g_free);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    const std::string type(pages::mime_type(file->name));
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", g_policy.c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

}  // namespace

void register_page_scheme(std::string_view content_security_policy) {
    static std::once_flag once;
    // Later calls do nothing, so a different policy passed to a later call is ignored.
    std::call_once(once, [&] {
        g_policy = std::string(content_security_policy);
        WebKitWebContext* context = webkit_web_context_get_default();
        const std::string scheme(bridge::kPageScheme);
        webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_page, nullptr, nullptr);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    });
}

}  // namespace ostrane::ui::webkit

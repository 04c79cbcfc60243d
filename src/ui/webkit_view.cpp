#include "ui/webkit_view.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <wx/webview.h>

#include <array>
#include <memory>
#include <mutex>

#include "platform/random.hpp"
#include "ui/bridge_protocol.hpp"
#include "ui/page_store.hpp"

namespace ostrane::ui::webkit {
namespace {

WebKitWebView* native(wxWebView& view) { return WEBKIT_WEB_VIEW(view.GetNativeBackend()); }

std::string g_policy;

void serve_page(WebKitURISchemeRequest* request, gpointer) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    const pages::EmbeddedFile* file = pages::find_page(path ? path : "");
    if (file == nullptr) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "page not embedded");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    const std::string body = pages::prepare_page(*file, platform::random_hex(16));
    const auto size = static_cast<gssize>(body.size());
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

struct BridgeBinding {
    MessageHandler handler;
};

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* binding = static_cast<BridgeBinding*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    gchar* text = jsc_value_to_string(value);
    binding->handler(text ? std::string_view(text) : std::string_view());
    g_free(text);
}

}  // namespace

void register_page_scheme(std::string_view content_security_policy) {
    static std::once_flag once;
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

void install_bridge(wxWebView& view, const std::string& script, MessageHandler handler) {
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(native(view));
    auto* binding = new BridgeBinding{std::move(handler)};
    const std::string signal = "script-message-received::" + std::string(bridge::kChannel);
    g_signal_connect_data(manager, signal.c_str(), G_CALLBACK(on_script_message), binding,
                          [](gpointer p, GClosure*) { delete static_cast<BridgeBinding*>(p); }, GConnectFlags(0));
    const std::string channel(bridge::kChannel);
    webkit_user_content_manager_register_script_message_handler(manager, channel.c_str());
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, user_script);
    webkit_user_script_unref(user_script);
}

void evaluate(wxWebView& view, std::string_view script) {
    webkit_web_view_evaluate_javascript(native(view), script.data(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

std::string current_url(wxWebView& view) {
    const gchar* uri = webkit_web_view_get_uri(native(view));
    return uri ? uri : "";
}

void disable_file_drop(wxWebView& view) {
    gtk_drag_dest_unset(GTK_WIDGET(native(view)));
}

}  // namespace ostrane::ui::webkit

#include "ui/webkit_view.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <wx/webview.h>

#include <memory>

#include "ui/bench_trace.hpp"
#include "ui/bridge_protocol.hpp"

namespace ostrane::ui::webkit {
namespace {

WebKitWebView* native(wxWebView& view) { return WEBKIT_WEB_VIEW(view.GetNativeBackend()); }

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

void install_bench_probe(wxWebView& view, const std::string& label) {
    bench_trace::install_dom_ready_probe(webkit_web_view_get_user_content_manager(native(view)), label);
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

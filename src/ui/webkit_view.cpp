/*
 * Works on the WebKitGTK view behind a wxWebView: it installs the bridge script and its message
 * channel, answers messages through WebKit's reply objects, evaluates scripts, reads the current
 * URL and turns off drag-and-drop. Each script message is wrapped in a shared Reply::State that
 * holds a reference to WebKit's reply. The handler may answer at once, or keep a copy of the Reply
 * and answer later. If the last copy goes away unsent, the destructor settles the page's promise
 * with an error.
 */
#include "ui/webkit_view.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <wx/webview.h>

#include <memory>
#include <string>

#include "ui/bench_trace.hpp"
#include "ui/bridge_protocol.hpp"

namespace ostrane::ui::webkit {
namespace {

WebKitWebView* native(wxWebView& view) { return WEBKIT_WEB_VIEW(view.GetNativeBackend()); }

struct BridgeBinding {
    MessageHandler handler;
};

// Values for replies need a script context of their own in this process.
JSCContext* reply_context() {
    // Created on first use and kept for the life of the process.
    static JSCContext* context = jsc_context_new();
    return context;
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
    auto* binding = static_cast<BridgeBinding*>(data);
    // The reply is referenced before any check, so even a refused non-string message is settled by
    // State's destructor.
    auto state = std::make_shared<Reply::State>(webkit_script_message_reply_ref(reply));
    // Anything but a string is none of the bridge's: the reply dropped unsent
    // settles it with an error.
    if (!jsc_value_is_string(value)) return TRUE;
    gchar* text = jsc_value_to_string(value);
    // The text lives only for this call, so a handler must copy anything it keeps. A failed
    // conversion is passed as an empty view.
    binding->handler(text ? std::string_view(text) : std::string_view(), Reply(state));
    g_free(text);
    // TRUE tells WebKit the message is handled and will be answered through the reply object.
    return TRUE;
}

}  // namespace

struct Reply::State {
    explicit State(WebKitScriptMessageReply* r) : reply(r) {}
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() {
        // Runs when the last Reply sharing this state is gone; an unanswered message is rejected
        // on the page side.
        if (!sent) webkit_script_message_reply_return_error_message(reply, "message not answered");
        webkit_script_message_reply_unref(reply);
    }
    WebKitScriptMessageReply* reply;
    bool sent = false;
};

void Reply::send(std::string_view text) const {
    // A default Reply, or a second send, does nothing, so each message is answered at most once.
    if (!state_ || state_->sent) return;
    state_->sent = true;
    // JSON text holds no NUL: a C string carries it whole.
    JSCValue* value = jsc_value_new_string(reply_context(), std::string(text).c_str());
    webkit_script_message_reply_return_value(state_->reply, value);
    g_object_unref(value);
}

void install_bridge(wxWebView& view, const std::string& script, MessageHandler handler) {
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(native(view));
    auto* binding = new BridgeBinding{std::move(handler)};
    // The signal detail limits this handler to messages on the bridge channel.
    const std::string signal = "script-message-with-reply-received::" + std::string(bridge::kChannel);
    g_signal_connect_data(manager, signal.c_str(), G_CALLBACK(on_script_message), binding,
                          [](gpointer p, GClosure*) { delete static_cast<BridgeBinding*>(p); }, GConnectFlags(0));
    const std::string channel(bridge::kChannel);
    // A null world name registers the channel in the default script world, where the page's own
    // scripts run.
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, channel.c_str(), nullptr);
    // Injected only into the top frame and at document start, so the bridge exists before the
    // page's own scripts run and frames inside the page never see the secret.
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
    // Nothing waits on the result: with no cancellable or callback, the script's value and any
    // error are dropped.
    webkit_web_view_evaluate_javascript(native(view), script.data(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

std::string current_url(wxWebView& view) {
    const gchar* uri = webkit_web_view_get_uri(native(view));
    return uri ? uri : "";
}

void disable_file_drop(wxWebView& view) {
    // Removes the view's GTK drop target, so files dragged onto the window are not delivered to
    // it.
    gtk_drag_dest_unset(GTK_WIDGET(native(view)));
}

}  // namespace ostrane::ui::webkit

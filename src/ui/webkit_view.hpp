#pragma once
// The native WebKitGTK side of a web view: the script bridge's message channel
// (each answer goes back as the reply to its message) and user script, script
// evaluation; the embedded-page scheme is in page_scheme.hpp. wx's own calls
// for these are slower (a nested event loop and 0.4 s per view for the message
// handler, an extra round trip for scripts), and its scheme handler is tied to a
// view whose destruction breaks the scheme for the others.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "ui/page_scheme.hpp"

class wxWebView;

namespace ostrane::ui::webkit {

// The answer to one message of the bridge, which settles the page's promise.
// It may be sent later, from the main thread; one not sent by the time the
// last copy goes settles the promise with an error.
class Reply {
public:
    struct State;
    explicit Reply(std::shared_ptr<State> state) : state_(std::move(state)) {}
    void send(std::string_view text) const;

private:
    std::shared_ptr<State> state_;
};

using MessageHandler = std::function<void(std::string_view message, const Reply& reply)>;

// Installs the bridge script and the message channel on a view that has not
// loaded its page yet. The handler is called on the main thread.
void install_bridge(wxWebView& view, const std::string& script, MessageHandler handler);

// For the startup benchmark: reports the page's DOMContentLoaded to the
// benchmark trace under the window's label.
void install_bench_probe(wxWebView& view, const std::string& label);

// Evaluates the script in the view's top frame without waiting for it.
void evaluate(wxWebView& view, std::string_view script);

// The URL of the view's top-level page.
std::string current_url(wxWebView& view);

// Turns off the web view's own handling of dropped files.
void disable_file_drop(wxWebView& view);

}  // namespace ostrane::ui::webkit

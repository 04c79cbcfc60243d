/*
 * Appends timing lines to the file named by OSTRANE_BENCH_TRACE, each of the form "what label
 * nanoseconds", for example "dom_ready main 123456789". The file is opened once, on first use, and
 * stays open; when the variable is unset or empty, tracing is off and note does nothing.
 * install_dom_ready_probe adds a page script whose message, once the top frame's DOM is ready, is
 * recorded through note.
 */
#include "ui/bench_trace.hpp"

#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/environment.hpp"

namespace ostrane::ui::bench_trace {
namespace {

std::FILE* trace_file() {
    // A function-local static, so the variable is read and the file opened once, even with several
    // threads.
    static std::FILE* file = [] {
        const auto path = platform::env("OSTRANE_BENCH_TRACE");
        return path && !path->empty() ? std::fopen(path->c_str(), "a") : nullptr;
    }();
    return file;
}

}  // namespace

bool enabled() { return trace_file() != nullptr; }

void note(std::string_view what, std::string_view label) {
    std::FILE* file = trace_file();
    if (file == nullptr) return;
    // steady_clock is CLOCK_MONOTONIC here, the clock every process shares.
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    // Built before the lock so only the write and flush are serialized.
    const std::string line = std::string(what) + " " + std::string(label) + " " + std::to_string(ns) + "\n";
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::fwrite(line.data(), 1, line.size(), file);
    std::fflush(file);
}

}  // namespace ostrane::ui::bench_trace

namespace ostrane::ui::bench_trace {

void install_dom_ready_probe(WebKitUserContentManager* manager, const std::string& label) {
    constexpr const char* handler = "ostrane_bench";
    // The detailed signal name limits the callback to messages for this handler.
    g_signal_connect_data(
        manager, "script-message-received::ostrane_bench",
        G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data) {
            note("dom_ready", *static_cast<std::string*>(data));
        }),
        new std::string(label), [](gpointer p, GClosure*) { delete static_cast<std::string*>(p); }, GConnectFlags(0));
    webkit_user_content_manager_register_script_message_handler(manager, handler);
    WebKitUserScript* script = webkit_user_script_new(
        "document.addEventListener('DOMContentLoaded',function(){"
        "window.webkit.messageHandlers.ostrane_bench.postMessage('dom_ready');});",
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    // The manager keeps its own reference, so the local one is released.
    webkit_user_script_unref(script);
}

}  // namespace ostrane::ui::bench_trace

#pragma once
// A window of the shell as the window layer holds it.
#include <string>
#include <vector>

class wxFrame;
class wxWebView;

namespace ostrane::ui {

struct ShellFrame {
    std::string label;
    std::string secret;  // known to the page's bridge script and to us only
    wxFrame* frame = nullptr;
    // Null until the view is made: a window hidden at startup gets its view once
    // the splash has painted (see WxShell::ensure_view).
    wxWebView* view = nullptr;
    std::string page;  // what the view loads first
    bool file_drop = true;
    // Scripts sent before the window's first page has loaded wait for it: the
    // supervisor starts before the event loop has shown a page, and its first
    // events (the language, a start error) or the hand-over itself would
    // otherwise run in a document that the first load then replaces.
    bool first_page_loaded = false;
    std::vector<std::string> waiting_scripts;
};

}  // namespace ostrane::ui

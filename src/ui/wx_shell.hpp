#pragma once
// The web-view toolkit layer on wxWidgets: windows with a web view each, the
// embedded pages, the script bridge, the native menu bar and the event loop.
// Everything here runs on the main thread, except the Window operations, which
// may be called from any thread and are handed to the event loop.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "shell/framework.hpp"
#include "ui/native_menu.hpp"
#include "ui/webkit_view.hpp"

class wxFrame;
class wxWebView;

namespace ostrane::ui {

struct ShellFrame;

class WxShell final : public Framework, public Application {
public:
    WxShell(int argc, char** argv);
    ~WxShell() override;

    // Framework
    Status build(MenuBar menu_bar, ShellCallbacks callbacks) override;
    int run() override;
    Application& application() override { return *this; }

    // Application
    Result<std::shared_ptr<Window>> create_window(const WindowSpec& desc) override;
    std::shared_ptr<Window> find_window(std::string_view label) override;
    AppState& state() override { return state_; }

    // Runs the function on the main thread, later; safe from any thread.
    void post(std::function<void()> fn);
    // The frame of a label, on the main thread; null once it is gone.
    ShellFrame* frame(const std::string& label);
    void for_each_frame(const std::function<void(ShellFrame&)>& fn);
    // Gives the frame its web view if it has none yet; false if it cannot.
    bool ensure_view(ShellFrame& frame);

private:
    void on_message(const std::string& label, std::string_view message, const webkit::Reply& reply);
    void forget(const std::string& label, const ShellFrame* frame);
    void first_page_done(ShellFrame& frame);
    void make_deferred_views();

    int argc_;
    char** argv_;
    bool started_ = false;
    AppState state_;
    ShellCallbacks callbacks_;
    MenuBar menu_bar_;
    NativeMenu menu_;
    std::map<std::string, ShellFrame*, std::less<>> frames_;
    // Until a visible window's first page is done, a hidden window's web view
    // waits: making one costs about half a second, which the splash would
    // otherwise wait for. Nothing can see the hidden window's page meanwhile.
    bool startup_painted_ = false;
};

}  // namespace ostrane::ui

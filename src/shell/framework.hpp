#pragma once
// What the shell's logic asks of the web-view toolkit layer (src/ui/): windows,
// shared state, the callbacks it delivers events to, and the event loop.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/app_state.hpp"
#include "shell/command.hpp"
#include "shell/menu_bar.hpp"
#include "shell/result.hpp"
#include "shell/window.hpp"

namespace ostrane {

// A window to create. `page` is the name of an embedded page or a URL.
struct WindowSpec {
    std::string label;
    std::string page;
    std::string title;
    int width = 800;   // inner size in logical pixels
    int height = 600;
    bool resizable = true;
    bool decorations = true;
    bool centered = true;
    bool focused = false;
    bool visible = true;
    bool application_menu = false;  // false: a menu of its own with no entries
    bool file_drop = true;          // the web view's own file-drop handling
};

// The running application as the setup hook sees it.
class Application {
public:
    virtual ~Application() = default;
    virtual Result<std::shared_ptr<Window>> create_window(const WindowSpec& desc) = 0;
    virtual std::shared_ptr<Window> find_window(std::string_view label) = 0;
    // Shared state, registered once and reachable from every callback.
    virtual AppState& state() = 0;
};

struct ShellCallbacks {
    std::function<CommandAnswer(const CommandRequest&)> on_command;
    std::function<void(Window&, std::string_view menu_id)> on_menu;
    std::function<void(Window&, const WindowEvent&)> on_window_event;
    std::function<Status(Application&)> setup;
};

class Framework {
public:
    virtual ~Framework() = default;
    // Creates the main window from the constant configuration (hidden, placeholder
    // page, the menu bar attached), then calls the setup hook. An error from either
    // is returned.
    virtual Status build(MenuBar menu_bar, ShellCallbacks callbacks) = 0;
    // Runs the event loop; returns the process status when it ends.
    virtual int run() = 0;
    virtual Application& application() = 0;
};

}  // namespace ostrane

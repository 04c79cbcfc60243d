#pragma once
// A window as the shell's logic sees it. Every operation may be called from any
// thread and returns at once: the window layer hands it to the event loop and
// does not wait for it to take effect. Results are not reported; callers treat
// every operation as best effort.
#include <string>
#include <string_view>

#include "shell/json.hpp"

namespace ostrane {

class Window {
public:
    virtual ~Window() = default;

    virtual std::string label() const = 0;
    // Delivers an event to the pages that listen for it; dropped where none does.
    virtual void emit(std::string_view event, const Json& payload) = 0;
    virtual void eval(std::string_view script) = 0;
    virtual void set_title(std::string_view title) = 0;
    virtual void show() = 0;
    virtual void focus() = 0;
    virtual void close() = 0;
    virtual void navigate(std::string_view url) = 0;
};

// Window events that the window-event handler is given.
enum class WindowEventKind { CloseRequested, Destroyed, Focused, Other };

struct WindowEvent {
    WindowEventKind kind = WindowEventKind::Other;
    bool focused = false;  // meaningful for Focused only
};

}  // namespace ostrane

#pragma once
// What each menu id does: a log line and, for all but Quit, a script evaluated
// in the page of the clicked window, which calls into the web interface.
#include <span>
#include <string>
#include <string_view>

namespace ostrane::menu {

enum class ActionKind {
    HandlerObject,   // "if (window.{object}) window.{object}.{method}()"
    OptionalMethod,  // tests the method too; the User menu's handlers are optional
    Special,         // a script of its own
    Quit,            // ends the shell instead of running a script
};

struct MenuAction {
    std::string_view id;
    std::string_view name;  // the log line without its "Menu: " prefix
    ActionKind kind = ActionKind::HandlerObject;
    std::string_view object;  // HandlerObject, OptionalMethod
    std::string_view method;  // HandlerObject, OptionalMethod
    std::string_view script;  // Special
};

// One row per menu id of the catalogue, in catalogue order.
std::span<const MenuAction> menu_actions();

// Exact, case-sensitive lookup; null for an id without an action.
const MenuAction* find_menu_action(std::string_view menu_id);

std::string log_line(const MenuAction& action);
// The page script of the action; empty for Quit.
std::string page_script(const MenuAction& action);

// A page function that a special script calls: a method of a global object, or
// a global function when object is empty. Listed for the demo web interface,
// which has to offer every callee of every script.
struct PageCallee {
    std::string_view object;
    std::string_view method;
};
std::span<const PageCallee> special_script_callees();

}  // namespace ostrane::menu

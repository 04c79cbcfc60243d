/*
 * Generates the demo page's menu handler script from the action table. All menu actions that call
 * a handler object or optional method, plus the special script callees, are gathered into objects
 * with their methods and into global functions, each without duplicates and in first-seen order.
 * The script is the fixed prologue, then one handlerObject call per object, then a single
 * pageFunctions call.
 */
#include "menu/page_handlers.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

#include "menu/actions.hpp"

namespace ostrane::menu {
namespace {

struct HandlerObject {
    std::string_view name;
    std::vector<std::string_view> methods;
};

// An empty object name marks a global function; any other name groups the method under that
// object. A name seen again is dropped, so each list keeps the order in which names first
// appeared.
class Callees {
public:
    void add(std::string_view object, std::string_view method) {
        if (object.empty()) {
            add_once(functions_, method);
            return;
        }
        auto found = std::find_if(objects_.begin(), objects_.end(),
                                  [&](const HandlerObject& o) { return o.name == object; });
        // A new object is appended at the end, which keeps objects in first-seen order; the
        // iterator returned by insert is used for the method.
        if (found == objects_.end()) found = objects_.insert(objects_.end(), HandlerObject{object, {}});
        add_once(found->methods, method);
    }
    const std::vector<HandlerObject>& objects() const { return objects_; }
    const std::vector<std::string_view>& functions() const { return functions_; }

private:
    static void add_once(std::vector<std::string_view>& names, std::string_view name) {
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    std::vector<HandlerObject> objects_;
    std::vector<std::string_view> functions_;
};

Callees all_callees() {
    Callees callees;
    // Only these two action kinds name page callees; other kinds add nothing here.
    for (const MenuAction& action : menu_actions()) {
        if (action.kind == ActionKind::HandlerObject || action.kind == ActionKind::OptionalMethod)
            callees.add(action.object, action.method);
    }
    for (const PageCallee& callee : special_script_callees()) callees.add(callee.object, callee.method);
    return callees;
}

// Single-quoted names, several to a line.
std::string quoted_list(const std::vector<std::string_view>& names) {
    // The width counts the four-space indent. For example, "    'a'," is 8 characters; adding 'bb'
    // makes 8 + 1 + 6 = 15, which stays on the line, and a name that would push the line past 96
    // starts a new one.
    constexpr std::size_t kWidth = 96;
    std::string out;
    std::string line;
    for (std::string_view name : names) {
        const std::string item = "'" + std::string(name) + "',";
        // The !line.empty() test lets a single item longer than the width sit alone on its line
        // instead of producing an empty line.
        if (!line.empty() && line.size() + 1 + item.size() > kWidth) {
            out += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "    " : " ") + item;
    }
    return out + line;
}

constexpr std::string_view kPrologue =
    R"js(// Menu handlers of the demo web interface: every global object, method and
// function that the shell's menu scripts call. Each call is recorded by the demo
// backend and shown in the element "last-menu-action" when the page has one.
// There is never an open project here, so the project scripts take their
// fallbacks.
// Generated from the shell's menu action table by the build target
// update_menu_handlers_js; edit the table, not this file.
(function () {
  'use strict';

  function record(name) {
    const shown = document.getElementById('last-menu-action');
    if (shown) shown.textContent = name;
    return fetch('/demo/record', {method: 'POST', body: JSON.stringify({menu: name})})
      .catch(() => undefined);
  }

  function handlerObject(object, methods) {
    const handlers = {};
    for (const method of methods) handlers[method] = () => record(object + '.' + method);
    window[object] = handlers;
  }

  function pageFunctions(names) {
    for (const name of names) window[name] = () => record(name);
  }
)js";

}  // namespace

std::string menu_handlers_js() {
    const Callees callees = all_callees();
    std::string js(kPrologue);
    for (const HandlerObject& object : callees.objects()) {
        js += "\n  handlerObject('" + std::string(object.name) + "', [\n" + quoted_list(object.methods) + "\n  ]);\n";
    }
    // pageFunctions is always emitted, with an empty array when no global functions were
    // collected.
    js += "\n  pageFunctions([\n" + quoted_list(callees.functions()) + "\n  ]);\n})();\n";
    return js;
}

}  // namespace ostrane::menu

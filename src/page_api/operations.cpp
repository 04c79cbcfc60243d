// The page API's table of operations: the page-side signature of each and the
// body that takes its arguments and runs it. The page-side script is generated
// from the same table, so the two sides cannot drift apart.
#include <array>
#include <regex>

#include "commands/messages.hpp"
#include "page_api/args.hpp"
#include "page_api/page_api.hpp"

namespace ostrane::page_api {
namespace {

using Body = Result<Json> (*)(const Args& args, Host& host);

// One row per page operation. The name is split at its first '.' into the page-side group and
// member, and the body receives Args labelled with the full name, which then appears in argument
// error texts.
struct Operation {
    std::string_view name;  // "group.operation"
    // Positional parameters of the page-side function, in order. A name starting
    // with '*' is an options object whose keys join the arguments.
    std::array<std::string_view, 3> params;
    // A plain function pointer: the non-capturing lambdas in kOperations convert to it.
    Body body;
};

// Unwraps a Result<T> into `var`, or returns its error from the enclosing body.
#define TAKE(var, expr)                           \
    auto var##_taken = (expr);                    \
    if (!var##_taken) return Error{var##_taken.error()}; \
    auto var = std::move(*var##_taken)

// Turns a Status into the page result: null on success, otherwise its error.
Result<Json> done(const Status& status) {
    if (!status) return Error{status.error()};
    return Json(nullptr);
}

// A missing or null "filters" key gives no filters. Otherwise each entry must look like {name:
// "Images", extensions: ["png", "jpg"]}: an object with a string name and a non-empty array of
// non-empty strings without '|' or ';'. Any mismatch refuses the whole list.
Result<std::vector<FileFilter>> filters(const Args& args) {
    std::vector<FileFilter> out;
    const Json* list = args.find("filters");
    if (list == nullptr || list->is_null()) return out;
    static constexpr std::string_view kShape = "expected an array of {name, extensions: [text]}";
    if (!list->is_array()) return make_error(args.invalid("filters", kShape));
    for (const Json& f : *list) {
        // find is only called on objects; for any other value the default iterator is never
        // dereferenced, because the !f.is_object() test below comes first.
        const auto name = f.is_object() ? f.find("name") : Json::const_iterator{};
        const auto extensions = f.is_object() ? f.find("extensions") : Json::const_iterator{};
        if (!f.is_object() || name == f.end() || !name->is_string() || extensions == f.end() ||
            !extensions->is_array() || extensions->empty())
            return make_error(args.invalid("filters", kShape));
        FileFilter filter{name->get<std::string>(), {}};
        for (const Json& e : *extensions) {
            // The toolkit's list uses '|' and ';' as separators.
            if (!e.is_string() || e.get_ref<const std::string&>().empty() ||
                e.get_ref<const std::string&>().find_first_of("|;") != std::string::npos)
                return make_error(args.invalid("filters", kShape));
            filter.extensions.push_back(e.get<std::string>());
        }
        // wildcard joins names and patterns with '|', so a name containing it is refused.
        if (filter.name.find('|') != std::string::npos) return make_error(args.invalid("filters", kShape));
        out.push_back(std::move(filter));
    }
    return out;
}

Result<MessageKind> message_kind(const Args& args) {
    // With no "kind" key the dialog is an info message.
    TAKE(kind, args.string_or("kind", "info"));
    if (kind == "info") return MessageKind::Info;
    if (kind == "warning") return MessageKind::Warning;
    if (kind == "error") return MessageKind::Error;
    return make_error(args.invalid("kind", "expected \"info\", \"warning\" or \"error\""));
}

// The text is required; title and kind are optional. Only the YesNo and OkCancel buttons give the
// answer back to the page; an Ok dialog returns null after it closes.
Result<Json> message(const Args& args, Host& host, Buttons buttons, const char* default_title) {
    TAKE(text, args.string("message"));
    TAKE(title, args.string_or("title", default_title));
    TAKE(kind, message_kind(args));
    TAKE(answer, host.show_message(MessageDialog{text, title, kind, buttons}));
    if (buttons == Buttons::Ok) return Json(nullptr);
    return Json(answer);
}

Result<Json> window_action(const Args& args, Host& host, WindowAction action) {
    TAKE(label, args.string("label"));
    std::string title;
    // Only SetTitle reads "title"; the other actions pass an empty title and ignore any such key.
    if (action == WindowAction::SetTitle) {
        TAKE(t, args.string("title"));
        title = std::move(t);
    }
    return done(host.window_action(label, action, title));
}

Result<Json> path_op(const Args& args, Result<Json> (*op)(const std::string&)) {
    TAKE(path, args.string("path"));
    return op(path);
}

Result<Json> two_path_op(const Args& args, Result<Json> (*op)(const std::string&, const std::string&)) {
    TAKE(from, args.string("from"));
    TAKE(to, args.string("to"));
    return op(from, to);
}

Result<Json> dir_op(const Args& args, Result<Json> (*op)(const std::string&, bool)) {
    TAKE(path, args.string("path"));
    TAKE(recursive, args.flag_or("recursive", false));
    return op(path, recursive);
}

// dispatch runs the first row whose name matches, and namespaces_script defines the page functions
// in this order.
const Operation kOperations[] = {
    // Dialogs, parented to the calling window.
    {"dialog.open", {"*options"},
     [](const Args& a, Host& h) -> Result<Json> {
         TAKE(title, a.string_or("title", ""));
         TAKE(list, filters(a));
         TAKE(multiple, a.flag_or("multiple", false));
         TAKE(folder, a.string_or("defaultPath", ""));
         TAKE(paths, h.choose_files(OpenDialog{title, list, multiple, folder}));
         // A cancelled or empty choice gives null; a single-file dialog gives the first path as a
         // string; a multiple-file dialog gives an array of paths.
         if (paths.empty()) return Json(nullptr);
         if (!multiple) return Json(paths.front());
         return Json(paths);
     }},
    {"dialog.save", {"*options"},
     [](const Args& a, Host& h) -> Result<Json> {
         TAKE(title, a.string_or("title", ""));
         TAKE(list, filters(a));
         TAKE(path, a.string_or("defaultPath", ""));
         TAKE(chosen, h.choose_save_file(SaveDialog{title, list, path}));
         // No chosen path gives null.
         return chosen ? Json(*chosen) : Json(nullptr);
     }},
    {"dialog.message", {"message", "*options"},
     [](const Args& a, Host& h) { return message(a, h, Buttons::Ok, "Ostrane"); }},
    {"dialog.ask", {"message", "*options"},
     [](const Args& a, Host& h) { return message(a, h, Buttons::YesNo, "Ostrane"); }},
    {"dialog.confirm", {"message", "*options"},
     [](const Args& a, Host& h) { return message(a, h, Buttons::OkCancel, "Ostrane"); }},

    // Files: text is UTF-8; bytes are arrays of numbers from 0 to 255.
    {"fs.readTextFile", {"path"}, [](const Args& a, Host&) { return path_op(a, files::read_text); }},
    {"fs.readFile", {"path"}, [](const Args& a, Host&) { return path_op(a, files::read_bytes); }},
    {"fs.writeTextFile", {"path", "contents"},
     [](const Args& a, Host&) -> Result<Json> {
         TAKE(path, a.string("path"));
         TAKE(contents, a.string("contents"));
         return files::write_text(path, contents);
     }},
    {"fs.writeFile", {"path", "contents"},
     [](const Args& a, Host&) -> Result<Json> {
         TAKE(path, a.string("path"));
         // value accepts any JSON type here; write_bytes then checks that it is an array of
         // numbers from 0 to 255.
         TAKE(contents, a.value("contents"));
         return files::write_bytes(path, contents);
     }},
    {"fs.readDir", {"path"}, [](const Args& a, Host&) { return path_op(a, files::read_dir); }},
    {"fs.createDir", {"path", "*options"}, [](const Args& a, Host&) { return dir_op(a, files::create_dir); }},
    {"fs.removeDir", {"path", "*options"}, [](const Args& a, Host&) { return dir_op(a, files::remove_dir); }},
    {"fs.copyFile", {"from", "to"}, [](const Args& a, Host&) { return two_path_op(a, files::copy_file); }},
    {"fs.renameFile", {"from", "to"}, [](const Args& a, Host&) { return two_path_op(a, files::rename_file); }},
    {"fs.removeFile", {"path"}, [](const Args& a, Host&) { return path_op(a, files::remove_file); }},
    {"fs.exists", {"path"}, [](const Args& a, Host&) { return path_op(a, files::exists); }},

    // Opening a link with the system's handler; running programs is not offered.
    {"shell.open", {"url"},
     [](const Args& a, Host& h) -> Result<Json> {
         TAKE(url, a.string("url"));
         // The URL is checked before the host is asked to open it, so a refused URL never reaches
         // the system handler.
         if (!url_may_be_opened(url)) return make_error("URL not allowed: " + url);
         return done(h.open_url(url));
     }},

    {"notification.isPermissionGranted", {},
     [](const Args&, Host& h) -> Result<Json> { return Json(h.notifications_available()); }},
    {"notification.requestPermission", {},
     [](const Args&, Host& h) -> Result<Json> { return Json(h.notifications_available() ? "granted" : "denied"); }},
    {"notification.sendNotification", {"*options"},
     [](const Args& a, Host& h) -> Result<Json> {
         TAKE(title, a.string("title"));
         TAKE(body, a.string_or("body", ""));
         // The arguments are checked first, so a missing title is reported even on a desktop
         // without notifications.
         if (!h.notifications_available()) return make_error("notifications cannot be shown on this desktop");
         return done(h.notify(title, body));
     }},

    // Windows, by label; "main" is the main window.
    {"window.create", {"label", "*options"},
     [](const Args& a, Host& h) -> Result<Json> {
         TAKE(label, a.string("label"));
         TAKE(url, a.string("url"));
         TAKE(title, a.string_or("title", "Ostrane"));
         // The defaults are 800 by 600, and each value must lie between 100 and 10000 inclusive,
         // so a width of 99 is refused.
         TAKE(width, a.size_or("width", 800, 100, 10000));
         TAKE(height, a.size_or("height", 600, 100, 10000));
         // Emptiness of the label is checked only after all other arguments have been read.
         if (label.empty()) return make_error(a.invalid("label", "the label is empty"));
         return done(h.create_window(WindowRequest{label, url, title, width, height}));
     }},
    {"window.show", {"label"}, [](const Args& a, Host& h) { return window_action(a, h, WindowAction::Show); }},
    {"window.hide", {"label"}, [](const Args& a, Host& h) { return window_action(a, h, WindowAction::Hide); }},
    {"window.setFocus", {"label"}, [](const Args& a, Host& h) { return window_action(a, h, WindowAction::Focus); }},
    {"window.close", {"label"}, [](const Args& a, Host& h) { return window_action(a, h, WindowAction::Close); }},
    {"window.setTitle", {"label", "title"},
     [](const Args& a, Host& h) { return window_action(a, h, WindowAction::SetTitle); }},
};

#undef TAKE

// Dumping a JSON string gives a double-quoted, escaped literal that is also valid JavaScript; for
// example a"b becomes "a\"b".
std::string js_string(std::string_view text) { return Json(std::string(text)).dump(); }

}  // namespace

// substr clamps at the end of the name, so a name shorter than kPrefix just compares unequal.
bool is_api_name(std::string_view name) { return name.substr(0, kPrefix.size()) == kPrefix; }

// The prefix is stripped and the table is searched linearly. Exceptions thrown inside a body, such
// as JSON type errors, become error results. A name without the prefix, or with no matching
// operation, is reported as command not found using the full name.
Result<Json> dispatch(std::string_view name, const Json& args, Host& host) {
    if (is_api_name(name)) {
        const std::string_view op = name.substr(kPrefix.size());
        for (const Operation& operation : kOperations) {
            if (operation.name != op) continue;
            try {
                return operation.body(Args(operation.name, args), host);
            } catch (const std::exception& e) {
                return make_error(e.what());
            }
        }
    }
    return make_error(commands::text::command_not_found(name));
}

bool url_may_be_opened(std::string_view url) {
    static const std::regex pattern(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)", std::regex::ECMAScript);
    // Anchored at the start only, as a search; what follows the first word is free.
    return std::regex_search(url.begin(), url.end(), pattern, std::regex_constants::match_continuous);
}

// Builds the toolkit's filter string. For example, {Images, [png, jpg]} and {All, [*]} give
// "Images (*.png;*.jpg)|*.png;*.jpg|All (*)|*".
std::string wildcard(std::span<const FileFilter> filters) {
    std::string out;
    for (const FileFilter& f : filters) {
        std::string patterns;
        for (const std::string& e : f.extensions) {
            if (!patterns.empty()) patterns += ';';
            // "*" stays bare so that it matches every file name; any other extension e becomes
            // "*.e".
            patterns += e == "*" ? "*" : "*." + e;
        }
        if (!out.empty()) out += '|';
        out += f.name + " (" + patterns + ")|" + patterns;
    }
    return out;
}

// Returns a JavaScript function expression that takes the invoke function and returns the api
// object, with one frozen group object per operation group. Each page function copies its
// positional arguments into named keys and skips undefined ones. An '*' parameter spreads its
// object's keys without overriding keys already set. Each call goes to invoke with the full
// prefixed name.
std::string namespaces_script() {
    // One generic wrapper turns positional parameters into the named arguments;
    // typed arrays travel as arrays of numbers.
    std::string script = R"JS((function (invoke) {
  function plain(v) { return ArrayBuffer.isView(v) ? Array.from(v) : v; }
  function op(name, params) {
    return function () {
      const args = {};
      for (let i = 0; i < params.length; i++) {
        const v = arguments[i];
        if (params[i].charAt(0) === '*') {
          if (v && typeof v === 'object') for (const k of Object.keys(v)) if (!(k in args)) args[k] = plain(v[k]);
        } else if (v !== undefined) {
          args[params[i]] = plain(v);
        }
      }
      return invoke()JS";
    // The prefix is inserted as a quoted literal, so the page calls the same full names that
    // is_api_name and dispatch accept.
    script += js_string(kPrefix);
    script += R"JS( + name, args);
    };
  }
  const api = {};
)JS";
    for (const Operation& operation : kOperations) {
        const auto dot = operation.name.find('.');
        const std::string_view group = operation.name.substr(0, dot);
        const std::string_view member = operation.name.substr(dot + 1);
        std::string params;
        for (std::string_view p : operation.params) {
            // Unused slots of the three-slot params array are empty and are skipped;
            // "fs.createDir" gives "path","*options".
            if (p.empty()) continue;
            if (!params.empty()) params += ',';
            params += js_string(p);
        }
        // For "fs.readDir" this emits (api["fs"] = api["fs"] || {})["readDir"] = op("fs.readDir",
        // ["path"]); operations of one group share the object created by the first one.
        script += "  (api[" + js_string(group) + "] = api[" + js_string(group) + "] || {})[" + js_string(member) +
                  "] = op(" + js_string(operation.name) + ", [" + params + "]);\n";
    }
    // Only the group objects are frozen; the returned api object itself is not.
    script += R"JS(  for (const k of Object.keys(api)) Object.freeze(api[k]);
  return api;
}))JS";
    return script;
}

}  // namespace ostrane::page_api

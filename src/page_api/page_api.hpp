#pragma once
// The page-script API beside the commands: dialogs, files, opening links,
// notifications and windows. Pages reach it through the same bridge envelope as
// the commands, under names with a prefix no command can have; the operations'
// logic and argument checks live here, and whatever needs the windowing toolkit
// is asked of a Host.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/json.hpp"
#include "shell/result.hpp"

namespace ostrane::page_api {

// "api:fs.readTextFile": the command registry never holds a name with a colon.
inline constexpr std::string_view kPrefix = "api:";
bool is_api_name(std::string_view name);

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot; "*" for any
};

struct OpenDialog {
    std::string title;
    std::vector<FileFilter> filters;
    bool multiple = false;
    std::string default_path;  // a folder to start in, or a file in it
};

struct SaveDialog {
    std::string title;
    std::vector<FileFilter> filters;
    std::string default_path;
};

enum class MessageKind { Info, Warning, Error };
enum class Buttons { Ok, YesNo, OkCancel };

struct MessageDialog {
    std::string message;
    std::string title;
    MessageKind kind = MessageKind::Info;
    Buttons buttons = Buttons::Ok;
};

struct WindowRequest {
    std::string label;
    std::string url;
    std::string title;
    int width = 800;
    int height = 600;
};

enum class WindowAction { Show, Hide, Focus, Close, SetTitle };

// What the toolkit does for the API, on behalf of the calling window.
class Host {
public:
    virtual ~Host() = default;
    // The chosen paths; none when the user cancelled.
    virtual Result<std::vector<std::string>> choose_files(const OpenDialog& dialog) = 0;
    virtual Result<std::optional<std::string>> choose_save_file(const SaveDialog& dialog) = 0;
    // true for Yes or OK.
    virtual Result<bool> show_message(const MessageDialog& dialog) = 0;
    virtual Status open_url(const std::string& url) = 0;
    virtual bool notifications_available() = 0;
    virtual Status notify(const std::string& title, const std::string& body) = 0;
    virtual Status create_window(const WindowRequest& request) = 0;
    virtual Status window_action(const std::string& label, WindowAction action, const std::string& title) = 0;
};

// Runs the API call `name` ("api:group.operation") and returns its answer.
Result<Json> dispatch(std::string_view name, const Json& args, Host& host);

// Only URLs of these forms may be handed to the system's default handler.
bool url_may_be_opened(std::string_view url);

// The toolkit's file-type list: "Name (*.a;*.b)|*.a;*.b|..."; empty for none.
std::string wildcard(std::span<const FileFilter> filters);

// The script that builds the page-side namespaces, a JavaScript expression
// given a function `invoke(name, args)` in scope.
std::string namespaces_script();

// File operations, each answered as the page sees it.
namespace files {
Result<Json> read_text(const std::string& path);
Result<Json> read_bytes(const std::string& path);
Result<Json> write_text(const std::string& path, const std::string& contents);
Result<Json> write_bytes(const std::string& path, const Json& bytes);
Result<Json> read_dir(const std::string& path);
Result<Json> create_dir(const std::string& path, bool recursive);
Result<Json> remove_dir(const std::string& path, bool recursive);
Result<Json> copy_file(const std::string& from, const std::string& to);
Result<Json> rename_file(const std::string& from, const std::string& to);
Result<Json> remove_file(const std::string& path);
Result<Json> exists(const std::string& path);
}  // namespace files

}  // namespace ostrane::page_api

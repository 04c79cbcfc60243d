/*
 * Implements the page API host on wxWidgets and GTK: file and message dialogs parented to the
 * calling window's frame, opening URLs through GTK, and desktop notifications after a D-Bus check
 * for a notification service. It also creates the shell's windows and acts on them. route_page_api
 * posts a closure to the shell's event loop. There, a WxHost is built for the caller's label,
 * page_api::dispatch runs the named call against it, and the answer text goes back through the
 * reply. The host keeps only the label, so the parent frame is looked up again on each use.
 */
#include "ui/page_api_host.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <wx/filedlg.h>
#include <wx/frame.h>
#include <wx/msgdlg.h>
#include <wx/notifmsg.h>
#include <wx/webview.h>

#include <filesystem>

#include "platform/environment.hpp"
#include "ui/bridge_protocol.hpp"
#include "ui/shell_frame.hpp"
#include "ui/webkit_view.hpp"
#include "ui/window_pages.hpp"
#include "ui/wx_shell.hpp"

namespace ostrane::ui {
namespace {

std::string utf8(const wxString& text) { return std::string(text.utf8_str()); }
wxString wx(const std::string& text) { return wxString::FromUTF8(text); }

// Splits a default path into the folder to start in and a proposed file name.
std::pair<wxString, wxString> start_point(const std::string& default_path) {
    // An empty path leaves both parts empty. A path to an existing directory starts the dialog
    // there with no name, and an error from is_directory counts as not a directory. Any other path
    // is split: "/home/a/notes.txt" gives "/home/a" and "notes.txt".
    if (default_path.empty()) return {};
    const std::filesystem::path p(default_path);
    std::error_code ec;
    if (std::filesystem::is_directory(p, ec)) return {wx(default_path), wxString()};
    return {wx(p.parent_path().string()), wx(p.filename().string())};
}

wxString file_types(const std::vector<page_api::FileFilter>& filters) {
    const std::string list = page_api::wildcard(filters);
    // No filters gives the toolkit's default wildcard rather than an empty list.
    return list.empty() ? wxString(wxFileSelectorDefaultWildcardStr) : wx(list);
}

// Whether a notification service is on the session bus; without one nothing
// the shell posts would ever be seen.
bool notification_service_running() {
    // With no session bus to hand, the library would try to start one of its own.
    const auto runtime = platform::env("XDG_RUNTIME_DIR");
    std::error_code ec;
    // A bus counts as present when its address is set or $XDG_RUNTIME_DIR/bus exists; otherwise
    // false is returned before D-Bus is touched.
    if (!platform::env("DBUS_SESSION_BUS_ADDRESS") &&
        !(runtime && std::filesystem::exists(std::filesystem::path(*runtime) / "bus", ec)))
        return false;
    GError* error = nullptr;
    // Returns the session connection with a reference that is released at the end.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        g_clear_error(&error);
        return false;
    }
    // Asks the bus whether any client owns the notification service name, waiting at most 1000 ms.
    // On failure or timeout the reply is null and owned stays FALSE.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", "org.freedesktop.Notifications"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000,
        nullptr, &error);
    gboolean owned = FALSE;
    if (reply != nullptr) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    g_clear_error(&error);
    g_object_unref(bus);
    return owned == TRUE;
}

class WxHost final : public page_api::Host {
public:
    WxHost(WxShell& shell, std::string label) : shell_(shell), label_(std::move(label)) {}

    Result<std::vector<std::string>> choose_files(const page_api::OpenDialog& d) override {
        const auto [folder, file] = start_point(d.default_path);
        long style = wxFD_OPEN | wxFD_FILE_MUST_EXIST;
        if (d.multiple) style |= wxFD_MULTIPLE;
        wxFileDialog dialog(parent(), d.title.empty() ? wxString(wxFileSelectorPromptStr) : wx(d.title), folder, file,
                            file_types(d.filters), style);
        std::vector<std::string> out;
        // Cancelling the dialog gives an empty list, not an error.
        if (dialog.ShowModal() != wxID_OK) return out;
        wxArrayString paths;
        dialog.GetPaths(paths);
        for (const auto& p : paths) out.push_back(utf8(p));
        return out;
    }

    Result<std::optional<std::string>> choose_save_file(const page_api::SaveDialog& d) override {
        const auto [folder, file] = start_point(d.default_path);
        wxFileDialog dialog(parent(), d.title.empty() ? wxString(wxFileSelectorPromptStr) : wx(d.title), folder, file,
                            file_types(d.filters), wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
        // Cancelling gives an empty optional; the toolkit asks before overwriting an existing
        // file.
        if (dialog.ShowModal() != wxID_OK) return std::optional<std::string>{};
        return std::optional<std::string>(utf8(dialog.GetPath()));
    }

    Result<bool> show_message(const page_api::MessageDialog& d) override {
        long style = wxCENTRE;
        switch (d.buttons) {
            case page_api::Buttons::Ok: style |= wxOK; break;
            case page_api::Buttons::YesNo: style |= wxYES_NO; break;
            case page_api::Buttons::OkCancel: style |= wxOK | wxCANCEL; break;
        }
        switch (d.kind) {
            case page_api::MessageKind::Info: style |= wxICON_INFORMATION; break;
            case page_api::MessageKind::Warning: style |= wxICON_WARNING; break;
            case page_api::MessageKind::Error: style |= wxICON_ERROR; break;
        }
        wxMessageDialog dialog(parent(), wx(d.message), wx(d.title), style);
        const int answer = dialog.ShowModal();
        // Yes or OK give true; No, Cancel, or dismissing the dialog give false.
        return answer == wxID_YES || answer == wxID_OK;
    }

    Status open_url(const std::string& url) override {
        // Handed to the desktop's handler for the scheme; no command line is built.
        GtkWindow* window = nullptr;
        // With no frame for the label, the URI is shown with no parent window.
        if (wxFrame* f = parent()) window = GTK_WINDOW(f->GetHandle());
        GError* error = nullptr;
        if (gtk_show_uri_on_window(window, url.c_str(), GDK_CURRENT_TIME, &error) == TRUE) return {};
        std::string why = error != nullptr ? error->message : "no handler";
        g_clear_error(&error);
        return make_error("cannot open " + url + ": " + why);
    }

    bool notifications_available() override { return notification_service_running(); }

    Status notify(const std::string& title, const std::string& body) override {
        wxNotificationMessage message(wx(title), wx(body), parent());
        if (!message.Show(wxNotificationMessage::Timeout_Auto)) return make_error("the notification was not shown");
        return {};
    }

    Status create_window(const page_api::WindowRequest& r) override {
        // The URL is checked before any window is built. Windows made from a page are always
        // focused and never take file drops.
        if (!window_page_allowed(r.url)) return make_error("page not allowed in a window: " + r.url);
        WindowSpec desc;
        desc.label = r.label;
        desc.page = r.url;
        desc.title = r.title;
        desc.width = r.width;
        desc.height = r.height;
        desc.focused = true;
        desc.file_drop = false;
        auto created = shell_.create_window(desc);
        if (!created) return Error{created.error()};
        return {};
    }

    Status window_action(const std::string& label, page_api::WindowAction action, const std::string& title) override {
        ShellFrame* f = shell_.frame(label);
        if (f == nullptr) return make_error("no window labelled " + label);
        switch (action) {
            case page_api::WindowAction::Show:
                // Show and Focus make sure the view exists before the frame appears. Focus gives
                // keyboard focus to the view only when ensure_view reports that there is one.
                shell_.ensure_view(*f);
                f->frame->Show();
                break;
            case page_api::WindowAction::Hide: f->frame->Show(false); break;
            case page_api::WindowAction::Focus:
                f->frame->Show();
                f->frame->Raise();
                if (shell_.ensure_view(*f)) f->view->SetFocus();
                break;
            // As if the user closed it: the main window's close runs the shutdown.
            case page_api::WindowAction::Close: f->frame->Close(); break;
            // The title argument is used only by SetTitle.
            case page_api::WindowAction::SetTitle: f->frame->SetTitle(wx(title)); break;
        }
        return {};
    }

private:
    wxFrame* parent() {
        // Looked up on each call, so the result is null when the shell has no frame with this
        // label.
        ShellFrame* f = shell_.frame(label_);
        return f == nullptr ? nullptr : f->frame;
    }

    WxShell& shell_;
    std::string label_;
};

}  // namespace

void route_page_api(WxShell& shell, const std::string& label, const webkit::Reply& reply, const std::string& name,
                    const Json& args) {
    // label, reply, name and args are copied into the closure because the call runs later on the
    // event loop. shell is captured by reference and must outlive the posted task. Copying reply
    // shares its state, so the page's message stays open until the answer is sent.
    shell.post([&shell, label, reply, name, args] {
        WxHost host(shell, label);
        reply.send(bridge::answer_text(page_api::dispatch(name, args, host)));
    });
}

}  // namespace ostrane::ui

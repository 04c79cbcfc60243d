/*
 * Runs the wxWidgets application behind the shell: build() starts the toolkit, registers the page
 * scheme and creates the main window, then run() drives the event loop until it ends. Each window
 * is a wxFrame paired with a heap ShellFrame kept in frames_ by label; the frame's destroy handler
 * removes and deletes that ShellFrame, so later lookups by label return null. WindowHandle objects
 * hold only a label and post every operation through post(), finding the frame only when the
 * operation runs. Web views are made lazily by ensure_view, and scripts wait in the frame's queue
 * until its first page finishes loading or fails. Bridge messages reach on_message, which parses
 * them against the frame's secret and checks the page URL before handing the request to the page
 * API or the command callback.
 */
#include "ui/wx_shell.hpp"

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/icon.h>
#include <wx/image.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/webview.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "app/framework_config.hpp"
#include "platform/random.hpp"
#include "shell/log.hpp"
#include "ui/bench_trace.hpp"
#include "ui/bridge_protocol.hpp"
#include "ui/page_api_host.hpp"
#include "ui/shell_frame.hpp"
#include "ui/webkit_view.hpp"
#include "ui/window_icon.hpp"

namespace ostrane::ui {

namespace {

// OnInit succeeds without doing anything, so CallOnInit in build passes; build creates the windows
// itself.
class ShellApp final : public wxApp {
public:
    bool OnInit() override { return true; }
};

// Built once, on first call, from the embedded PNGs: each bitmap that decodes is copied into the
// same icon, so the last one that decodes wins, and if none decodes the icon stays empty.
wxIcon application_icon() {
    static const wxIcon icon = [] {
        wxIcon out;
        for (const auto& file : icon::embedded_icons()) {
            const wxBitmap bitmap = wxBitmap::NewFromPNGData(file.content.data(), file.content.size());
            if (bitmap.IsOk()) out.CopyFromBitmap(bitmap);
        }
        return out;
    }();
    return icon;
}

// Before the frame's first page is done, the script is queued, and first_page_done runs the queue
// in order; afterwards it runs at once. The view is non-null whenever first_page_loaded is set,
// because only the view's load events set it.
void run_when_loaded(ShellFrame& f, const std::string& script) {
    if (f.first_page_loaded)
        webkit::evaluate(*f.view, script);
    else
        f.waiting_scripts.push_back(script);
}

// Anything containing "://" is taken as a full URL; a bare name such as "index.html" is appended
// to kPageOrigin.
std::string page_url(const std::string& page) {
    if (page.find("://") != std::string::npos) return page;
    return std::string(bridge::kPageOrigin) + page;
}

// A window as the shell's logic holds it: its label, and the shell to hand each
// operation to. The frame is looked up when the operation runs, so a late
// operation on a window that is gone does nothing.
class WindowHandle final : public Window {
public:
    WindowHandle(WxShell& shell, std::string label) : shell_(shell), label_(std::move(label)) {}

    std::string label() const override { return label_; }

    // The event script is built once, on the calling thread; the posted task reaches the frames
    // that exist when it runs, hidden ones included, whose queues hold it until their page loads.
    void emit(std::string_view event, const Json& payload) override {
        // Every window's page gets it; pages that do not listen drop it.
        shell_.post([&shell = shell_, script = bridge::event_script(event, payload)] {
            shell.for_each_frame([&](ShellFrame& f) { run_when_loaded(f, script); });
        });
    }
    void eval(std::string_view script) override {
        // The text is copied into a std::string because the caller's string_view need not outlive
        // the posted task.
        on_frame([s = std::string(script)](ShellFrame& f) { run_when_loaded(f, s); });
    }
    void set_title(std::string_view title) override {
        on_frame([t = std::string(title)](ShellFrame& f) { f.frame->SetTitle(wxString::FromUTF8(t)); });
    }
    // The view is ensured first, so a hidden window whose view was deferred starts loading its
    // page when shown.
    void show() override {
        on_frame([&shell = shell_](ShellFrame& f) {
            shell.ensure_view(f);
            f.frame->Show();
            bench_trace::note("shown", f.label);
        });
    }
    void focus() override {
        on_frame([&shell = shell_](ShellFrame& f) {
            f.frame->Raise();
            // The frame is raised even if no view can be made; focus goes to the view only when
            // one exists.
            if (shell.ensure_view(f)) f.view->SetFocus();
        });
    }
    // Destroy bypasses the wxEVT_CLOSE_WINDOW handler, so no CloseRequested event is reported,
    // only Destroyed from the destroy handler.
    void close() override {
        // Closing by the shell itself is no close request: the window just goes.
        on_frame([](ShellFrame& f) { f.frame->Destroy(); });
    }
    void navigate(std::string_view url) override {
        on_frame([&shell = shell_, u = std::string(url)](ShellFrame& f) {
            // If ensure_view creates the view here, it has already started loading the window's
            // own page; LoadURL then replaces that load.
            if (shell.ensure_view(f)) f.view->LoadURL(wxString::FromUTF8(u));
        });
    }

private:
    // The label is captured by value and the shell by reference, so the shell must outlive every
    // posted task; a window destroyed in between makes the operation a no-op.
    template <typename F>
    void on_frame(F fn) {
        shell_.post([&shell = shell_, label = label_, fn = std::move(fn)] {
            if (ShellFrame* f = shell.frame(label)) fn(*f);
        });
    }

    WxShell& shell_;
    std::string label_;
};

}  // namespace

WxShell::WxShell(int argc, char** argv) : argc_(argc), argv_(argv) {}

WxShell::~WxShell() = default;

// While no wxApp instance exists, the function is dropped without running.
void WxShell::post(std::function<void()> fn) {
    if (wxTheApp != nullptr) wxTheApp->CallAfter(std::move(fn));
}

ShellFrame* WxShell::frame(const std::string& label) {
    const auto it = frames_.find(label);
    return it == frames_.end() ? nullptr : it->second;
}

void WxShell::for_each_frame(const std::function<void(ShellFrame&)>& fn) {
    for (auto& [label, f] : frames_) fn(*f);
}

// The entry is erased only if it still points at this ShellFrame, so a different frame registered
// under the same label is left alone.
void WxShell::forget(const std::string& label, const ShellFrame* f) {
    const auto it = frames_.find(label);
    if (it != frames_.end() && it->second == f) frames_.erase(it);
}

// The order matters: callbacks are stored before any handler can fire, the PNG handler is added
// before the first window decodes its icon, the page scheme is registered before any view exists,
// and menu_bar_ is set before the main window may build its menu from it.
Status WxShell::build(MenuBar menu_bar, ShellCallbacks callbacks) {
    callbacks_ = std::move(callbacks);
    wxApp::SetInstance(new ShellApp);
    if (!wxEntryStart(argc_, argv_)) return make_error("cannot initialise the windowing toolkit (no display?)");
    started_ = true;
    if (!wxTheApp->CallOnInit()) return make_error("the windowing toolkit refused to start");
    wxImage::AddHandler(new wxPNGHandler);
    // The menus never change state, and no window asks for idle time: without
    // these, every turn of the event loop (each bridge message among them)
    // walks all windows and all 15 menus.
    wxUpdateUIEvent::SetMode(wxUPDATE_UI_PROCESS_SPECIFIED);
    wxIdleEvent::SetMode(wxIDLE_PROCESS_SPECIFIED);
    webkit::register_page_scheme(app_config::kContentSecurityPolicy);
    menu_bar_ = std::move(menu_bar);

    // The setup callback runs only once the main window exists, and its error is returned as it
    // stands.
    auto main = create_window(app_config::main_window_spec());
    if (!main) return Error{main.error()};
    if (callbacks_.setup) {
        if (auto set = callbacks_.setup(*this); !set) return set;
    }
    return {};
}

// OnRun blocks until the event loop ends, and its value becomes the exit status; the toolkit is
// then torn down.
int WxShell::run() {
    const int status = wxTheApp->OnRun();
    wxTheApp->OnExit();
    wxEntryCleanup();
    started_ = false;
    return status;
}

// A label already in frames_ is refused, so each label names at most one live frame.
Result<std::shared_ptr<Window>> WxShell::create_window(const WindowSpec& desc) {
    if (frames_.count(desc.label) != 0) return make_error("a window labelled " + desc.label + " already exists");
    long style = wxDEFAULT_FRAME_STYLE;
    if (!desc.resizable) style &= ~(wxRESIZE_BORDER | wxMAXIMIZE_BOX);
    // Without decorations the whole style is replaced, which also drops the adjustments made for
    // non-resizable windows.
    if (!desc.decorations) style = wxBORDER_NONE;
    auto* frame = new wxFrame(nullptr, wxID_ANY, wxString::FromUTF8(desc.title), wxDefaultPosition, wxDefaultSize, style);
    frame->SetIcon(application_icon());
    frame->SetSizer(new wxBoxSizer(wxVERTICAL));

    // Positional fields: label, a fresh random hex secret, the frame, no view yet, the page, the
    // file-drop flag, not yet loaded, and an empty script queue.
    auto* shell_frame = new ShellFrame{desc.label, platform::random_hex(16), frame, nullptr, desc.page, desc.file_drop,
                                       false, {}};
    frames_[desc.label] = shell_frame;

    if (desc.application_menu) {
        frame->SetMenuBar(menu_.build(menu_bar_));
        // Cut, copy, paste and select-all go straight to the web view when one exists; other ids
        // are mapped through menu_, and an unknown id or a missing on_menu callback is ignored.
        frame->Bind(wxEVT_MENU, [this, label = desc.label, shell_frame](wxCommandEvent& event) {
            wxWebView* view = shell_frame->view;
            switch (event.GetId()) {
                case wxID_CUT: if (view) view->Cut(); return;
                case wxID_COPY: if (view) view->Copy(); return;
                case wxID_PASTE: if (view) view->Paste(); return;
                case wxID_SELECTALL: if (view) view->SelectAll(); return;
                default: break;
            }
            const auto id = menu_.item_id(event.GetId());
            if (!id || !callbacks_.on_menu) return;
            WindowHandle window(*this, label);
            callbacks_.on_menu(window, *id);
        });
    }
    frame->SetClientSize(desc.width, desc.height);
    if (desc.centered) frame->Centre();

    // The callback is told of the request, but the frame is destroyed regardless; the close is
    // never vetoed.
    frame->Bind(wxEVT_CLOSE_WINDOW, [this, label = desc.label, frame](wxCloseEvent&) {
        bench_trace::note("close_requested", label);
        if (callbacks_.on_window_event) {
            WindowHandle window(*this, label);
            callbacks_.on_window_event(window, WindowEvent{WindowEventKind::CloseRequested, false});
        }
        frame->Destroy();
    });
    frame->Bind(wxEVT_ACTIVATE, [this, label = desc.label](wxActivateEvent& event) {
        event.Skip();
        if (!callbacks_.on_window_event) return;
        WindowHandle window(*this, label);
        callbacks_.on_window_event(window, WindowEvent{WindowEventKind::Focused, event.GetActive()});
    });
    // Destroy events from child windows such as the web view also reach here, hence the check on
    // the event object. The Destroyed callback receives a handle whose lookups already return
    // null.
    frame->Bind(wxEVT_DESTROY, [this, label = desc.label, frame, shell_frame](wxWindowDestroyEvent& event) {
        event.Skip();
        if (event.GetEventObject() != frame) return;
        forget(label, shell_frame);
        delete shell_frame;
        if (!callbacks_.on_window_event) return;
        WindowHandle window(*this, label);
        callbacks_.on_window_event(window, WindowEvent{WindowEventKind::Destroyed, false});
    });

    // A view is made now for visible windows, or for any window once the startup paint is done;
    // otherwise it waits for make_deferred_views or for show, focus or navigate. On failure,
    // destroying the frame also removes its ShellFrame.
    if (desc.visible || startup_painted_) {
        if (!ensure_view(*shell_frame)) {
            frame->Destroy();
            return make_error("cannot create the web view of window " + desc.label);
        }
    }
    if (desc.visible) frame->Show();
    if (desc.focused) {
        frame->Raise();
        if (shell_frame->view) shell_frame->view->SetFocus();
    }
    return std::shared_ptr<Window>(std::make_shared<WindowHandle>(*this, desc.label));
}

// The view starts on the default URL; the bridge is installed before the real page is requested,
// as install_bridge requires.
bool WxShell::ensure_view(ShellFrame& f) {
    if (f.view != nullptr) return true;
    wxWebView* view = wxWebView::New(f.frame, wxID_ANY, wxWebViewDefaultURLStr, wxDefaultPosition, wxDefaultSize,
                                     wxWebViewBackendWebKit);
    if (view == nullptr) {
        log::err("cannot create the web view of window " + f.label);
        return false;
    }
    f.view = view;
    f.frame->GetSizer()->Add(view, 1, wxEXPAND);
    f.frame->Layout();
    if (!f.file_drop) webkit::disable_file_drop(*view);

    // A first load that fails releases the waiting scripts too: the error page
    // is then the document they can reach, and the hand-over must still run.
    const auto done = [this, shell_frame = &f](wxWebViewEvent& event) {
        event.Skip();
        // The load of the default URL itself is ignored, so only the first real page releases the
        // queue.
        if (shell_frame->first_page_loaded || event.GetURL() == wxWebViewDefaultURLStr) return;
        first_page_done(*shell_frame);
    };
    view->Bind(wxEVT_WEBVIEW_LOADED, done);
    view->Bind(wxEVT_WEBVIEW_ERROR, done);
    // The handler captures the label rather than the frame, so a message arriving after the window
    // is gone finds no frame and is dropped.
    webkit::install_bridge(*view, bridge::bridge_script(f.secret),
                           [this, label = f.label](std::string_view message, const webkit::Reply& reply) {
                               on_message(label, message, reply);
                           });
    if (bench_trace::enabled()) webkit::install_bench_probe(*view, f.label);
    view->LoadURL(wxString::FromUTF8(page_url(f.page)));
    return true;
}

// Only the first visible window whose page is done triggers the deferred views; if a hidden window
// finishes first, nothing is posted.
void WxShell::first_page_done(ShellFrame& f) {
    f.first_page_loaded = true;
    for (const auto& script : f.waiting_scripts) webkit::evaluate(*f.view, script);
    f.waiting_scripts.clear();
    if (!startup_painted_ && f.frame->IsShown()) {
        startup_painted_ = true;
        // After the events queued now, the splash's paint among them.
        post([this] { make_deferred_views(); });
    }
}

// Frames that already have a view return at once; failing to make any view ends the process with
// status 1.
void WxShell::make_deferred_views() {
    for (auto& [label, f] : frames_) {
        if (!ensure_view(*f)) {
            log::err("error while running vireo application: cannot create the web view of window " + label);
            std::exit(1);
        }
    }
}

// The std::less<> map compares the string_view directly; a new handle is made on each call.
std::shared_ptr<Window> WxShell::find_window(std::string_view label) {
    if (frames_.find(label) == frames_.end()) return nullptr;
    return std::make_shared<WindowHandle>(*this, std::string(label));
}

// For an unknown label or an envelope that does not parse, no reply is sent here, so the reply
// settles with an error once its last copy goes. Non-invoke envelopes are answered with null.
void WxShell::on_message(const std::string& label, std::string_view message, const webkit::Reply& reply) {
    bench_trace::note("message", label);
    ShellFrame* f = frame(label);
    if (f == nullptr) return;
    auto envelope = bridge::parse_envelope(message, f->secret);
    if (!envelope) return;
    if (envelope->kind != bridge::Envelope::Kind::Invoke) {
        reply.send(bridge::answer_text(Json(nullptr)));
        return;
    }

    // The refusal stays the answer unless may_invoke accepts this window and its current page URL.
    // With no on_command callback, an allowed command that is not a page API call is still
    // answered with the refusal.
    Result<Json> answer = make_error(std::string(bridge::kRefused));
    // The page's URL is checked here, natively, at the moment the request arrives.
    if (bridge::may_invoke(label, webkit::current_url(*f->view))) {
        if (!envelope->args.is_object()) {
            answer = make_error("invalid args for command " + envelope->name + ": expected an object");
        } else if (page_api::is_api_name(envelope->name)) {
            // Answered later, from the event loop: a dialog must not run inside
            // the message callback.
            route_page_api(*this, label, reply, envelope->name, envelope->args);
            return;
        } else if (callbacks_.on_command) {
            answer = callbacks_.on_command(CommandRequest{envelope->name, envelope->args, label});
        }
    }
    reply.send(bridge::answer_text(answer));
}

}  // namespace ostrane::ui

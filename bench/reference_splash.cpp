// The floor the shell's startup is measured against: plain GTK and WebKitGTK,
// one window shaped like the splash, the same embedded splash page served from
// memory under the same scheme and policy, the same DOMContentLoaded probe.
// Usage: reference_splash [page name [width height]], with OSTRANE_BENCH_TRACE
// set; the size is the splash's unless told.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <string>

#include "app/framework_config.hpp"
#include "ui/bench_trace.hpp"
#include "ui/bridge_protocol.hpp"
#include "ui/page_scheme.hpp"

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    const std::string page = argc > 1 ? argv[1] : "splash_ostrane.html";
    const int width = argc > 3 ? std::atoi(argv[2]) : 500;
    const int height = argc > 3 ? std::atoi(argv[3]) : 400;
    ostrane::ui::webkit::register_page_scheme(ostrane::app_config::kContentSecurityPolicy);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Reference");
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    ostrane::ui::bench_trace::install_dom_ready_probe(manager, "reference");
    GtkWidget* view = webkit_web_view_new_with_user_content_manager(manager);
    gtk_container_add(GTK_CONTAINER(window), view);
    const std::string url = std::string(ostrane::bridge::kPageOrigin) + page;
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url.c_str());
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(view);
    gtk_main();
    return 0;
}

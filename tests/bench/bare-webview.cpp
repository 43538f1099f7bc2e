// Benchmark helper (not a test): the least a program can do to show the front end: a GTK window
// with a WebKitGTK view that loads the folder from a minimal cpp-httplib server on a loopback
// port. It prints "loaded" once the first load has finished and then ends.
//   bench_bare_webview FOLDER
#include <httplib.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>
#include <thread>

namespace {

void loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    if (event == WEBKIT_LOAD_FINISHED) {
        std::printf("loaded\n");
        std::fflush(stdout);
        gtk_main_quit();
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_bare_webview FOLDER\n");
        return 2;
    }
    gtk_init(&argc, &argv);
    httplib::Server server;
    server.set_mount_point("/", argv[1]);
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread listener([&] { server.listen_after_bind(); });

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 600);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(view, "load-changed", G_CALLBACK(loadChanged), nullptr);
    gtk_widget_show_all(window);
    const std::string address = "http://127.0.0.1:" + std::to_string(port) + "/index.html";
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), address.c_str());
    gtk_main();

    server.stop();
    listener.join();
    return 0;
}

// Saves the whole screen of $DISPLAY as a PNG file: screenshot <file.png>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE.png\n", argv[0]);
        return 2;
    }
    if (!gdk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "screenshot: no display\n");
        return 1;
    }
    GdkWindow* root = gdk_get_default_root_window();
    // An X error while the screen is read (a window going away) fails the shot, not the process.
    gdk_x11_display_error_trap_push(gdk_display_get_default());
    GdkPixbuf* image = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
    if (const int error = gdk_x11_display_error_trap_pop(gdk_display_get_default()); error != 0) {
        std::fprintf(stderr, "screenshot: X error %d while reading the screen\n", error);
        if (image != nullptr) {
            g_object_unref(image);
        }
        return 1;
    }
    if (image == nullptr) {
        std::fprintf(stderr, "screenshot: could not read the screen\n");
        return 1;
    }
    GError* error = nullptr;
    const bool saved = gdk_pixbuf_save(image, argv[1], "png", &error, nullptr) != FALSE;
    if (!saved) {
        std::fprintf(stderr, "screenshot: %s\n", error != nullptr ? error->message : "save failed");
        g_clear_error(&error);
    }
    g_object_unref(image);
    return saved ? 0 : 1;
}

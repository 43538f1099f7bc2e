#include "Platform/desktop/Application.h"

#include <gio/gio.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <gtkmm/main.h>

#include <csignal>
#include <cstdio>
#include <optional>

#include "Platform/desktop/BusNames.h"
#include "Platform/desktop/InstanceLock.h"

namespace platform {
namespace {

std::atomic<Application*> runningApplication{nullptr};

} // namespace

struct Application::Impl {
    GApplication* app = nullptr;
    std::optional<InstanceLock> instanceLock; // taken at the first run, kept until the process ends
    bool activatedOnce = false;
    guint signalSources[3] = {0, 0, 0};

    static void onStartup(GApplication* app, gpointer data);
    static void onActivate(GApplication* app, gpointer data);
    static void onShutdown(GApplication* app, gpointer data);
    static gboolean onQuitSignal(gpointer data);
};

Application::Application(std::string identifier, Kind kind)
    : identifier_(std::move(identifier)), kind_(kind), impl_(std::make_unique<Impl>()) {
    // The main context (and its wake-up descriptor) is made here, before any thread exists: other
    // threads learn of it only through GLib's own atomics, which ThreadSanitizer cannot see.
    g_main_context_default();
    runningApplication.store(this);
}

Application::~Application() {
    if (runningApplication.load() == this) {
        runningApplication.store(nullptr);
    }
    for (guint source : impl_->signalSources) {
        if (source != 0) {
            g_source_remove(source);
        }
    }
    if (impl_->app != nullptr) {
        g_object_unref(impl_->app);
    }
}

Application* Application::shared() { return runningApplication.load(); }

void Application::Impl::onStartup(GApplication* app, gpointer data) {
    auto* self = static_cast<Application*>(data);
    if (self->kind_ == Kind::graphical) {
        Gtk::Main::init_gtkmm_internals();
    }
    // The application has no window most of the time; it lives until it is asked to quit.
    g_application_hold(app);
    if (self->delegate() != nullptr) {
        self->delegate()->applicationWillFinishLaunching();
    }
}

void Application::Impl::onActivate(GApplication* app, gpointer data) {
    (void)app;
    auto* self = static_cast<Application*>(data);
    if (!self->impl_->activatedOnce) {
        self->impl_->activatedOnce = true;
        if (self->delegate() != nullptr) {
            self->delegate()->applicationDidFinishLaunching();
        }
        return;
    }
    if (self->delegate() != nullptr) {
        bool visible = false;
        if (self->kind_ == Kind::graphical) {
            GList* windows = gtk_window_list_toplevels();
            for (GList* w = windows; w != nullptr; w = w->next) {
                if (gtk_widget_get_visible(GTK_WIDGET(w->data))) {
                    visible = true;
                }
            }
            g_list_free(windows);
        }
        self->delegate()->applicationShouldHandleReopen(visible);
    }
}

void Application::Impl::onShutdown(GApplication* app, gpointer data) {
    (void)app;
    auto* self = static_cast<Application*>(data);
    if (self->delegate() != nullptr && self->impl_->activatedOnce) {
        self->delegate()->applicationWillTerminate();
    }
}

gboolean Application::Impl::onQuitSignal(gpointer data) {
    static_cast<Application*>(data)->terminate();
    return G_SOURCE_CONTINUE;
}

int Application::run(int argc, char** argv) {
    if (impl_->app == nullptr) {
        const char* id = g_application_id_is_valid(identifier_.c_str()) ? identifier_.c_str() : nullptr;
        if (kind_ == Kind::graphical) {
            // X11 (XWayland on a Wayland desktop): only there can the popover be placed by the
            // application and the tray icon fallback be embedded.
            gdk_set_allowed_backends("x11");
            impl_->app = G_APPLICATION(gtk_application_new(id, G_APPLICATION_DEFAULT_FLAGS));
        } else {
            impl_->app = g_application_new(id, G_APPLICATION_DEFAULT_FLAGS);
        }
        g_signal_connect(impl_->app, "startup", G_CALLBACK(Impl::onStartup), this);
        g_signal_connect(impl_->app, "activate", G_CALLBACK(Impl::onActivate), this);
        g_signal_connect(impl_->app, "shutdown", G_CALLBACK(Impl::onShutdown), this);
        const int signals[3] = {SIGTERM, SIGINT, SIGHUP};
        for (int i = 0; i < 3; ++i) {
            impl_->signalSources[i] = g_unix_signal_add(signals[i], Impl::onQuitSignal, this);
        }
    }
    if (!impl_->instanceLock) {
        impl_->instanceLock = InstanceLock::acquire(identifier_);
    }
    if (impl_->instanceLock->heldElsewhere()) {
        // Where the running instance owns its name on this one's session bus, running hands the
        // start over to it; without that bus between them this one just ends.
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        const bool handOver = bus != nullptr && BusNames::hasOwner(bus, identifier_);
        if (bus != nullptr) {
            g_object_unref(bus);
        }
        if (!handOver) {
            std::fprintf(stderr, "%s is running already (%s holds its lock); this start ends\n", identifier_.c_str(),
                         impl_->instanceLock->path().c_str());
            return 0;
        }
    }
    return g_application_run(impl_->app, argc, argv);
}

void Application::activate(bool ignoringOtherApps) {
    (void)ignoringOtherApps;
    GList* toplevels = gtk_window_list_toplevels();
    GtkWindow* chosen = nullptr;
    bool active = false;
    for (GList* item = toplevels; item != nullptr; item = item->next) {
        auto* window = GTK_WINDOW(item->data);
        if (!gtk_widget_get_visible(GTK_WIDGET(window))) {
            continue;
        }
        active = active || gtk_window_is_active(window);
        chosen = window;
    }
    g_list_free(toplevels);
    if (!active && chosen != nullptr) {
        gtk_window_present(chosen);
    }
}

void Application::terminate() {
    if (impl_->app != nullptr) {
        g_application_quit(impl_->app);
    }
}

} // namespace platform

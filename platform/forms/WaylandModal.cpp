#include "platform/forms/WaylandModal.h"

#include "platform/forms/TitleBar.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QObject>
#include <QVariant>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client-core.h>
#include <wayland-client-protocol.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {
// gtk_shell1 and gtk_surface1 as far as this program uses them (GTK's gtk-shell protocol):
// the interfaces' messages in their protocol order, so that the opcodes match.
extern const wl_interface GtkSurface1;

// libwayland takes these tables unqualified, though it never writes them.
const wl_interface* Types[] = {
    nullptr,      nullptr,
    nullptr,      nullptr,
    nullptr,      nullptr,               // set_dbus_properties: six strings
    &GtkSurface1, &wl_surface_interface, // get_gtk_surface
    &GtkSurface1,                        // system_bell
};

const wl_message ShellRequests[] = {
    {"get_gtk_surface", "no", Types + 6},
    {"set_startup_id", "?s", Types},
    {"system_bell", "?o", Types + 8},
    {"notify_launch", "3s", Types},
};
const wl_message ShellEvents[] = {
    {"capabilities", "u", Types},
};
const wl_interface GtkShell1 = {"gtk_shell1", 4, 4, ShellRequests, 1, ShellEvents};

const wl_message SurfaceRequests[] = {
    {"set_dbus_properties", "?s?s?s?s?s?s", Types},
    {"set_modal", "2", Types},
    {"unset_modal", "2", Types},
    {"present", "3u", Types},
    {"request_focus", "3?s", Types},
    {"release", "4", Types},
};
const wl_message SurfaceEvents[] = {
    {"configure", "a", Types},
    {"configure_edges", "2a", Types},
};
const wl_interface GtkSurface1 = {"gtk_surface1", 4, 6, SurfaceRequests, 2, SurfaceEvents};

constexpr std::uint32_t GetGtkSurface = 0;
constexpr std::uint32_t SetModal = 1;
constexpr std::uint32_t Release = 5; // since version 4

// The compositor's events on these objects say nothing this program acts on.
void IgnoreCapabilities(void*, wl_proxy*, std::uint32_t) {}
void IgnoreConfigure(void*, wl_proxy*, wl_array*) {}
void (*ShellListener[])() = {reinterpret_cast<void (*)()>(&IgnoreCapabilities)};
void (*SurfaceListener[])() = {reinterpret_cast<void (*)()>(&IgnoreConfigure),
                               reinterpret_cast<void (*)()>(&IgnoreConfigure)};

struct Found {
    wl_registry* registry = nullptr;
    std::uint32_t name = 0;
    std::uint32_t version = 0;
};

void Global(void* data, wl_registry*, std::uint32_t name, const char* interface,
            std::uint32_t version) {
    if (std::strcmp(interface, GtkShell1.name) == 0) {
        auto* found = static_cast<Found*>(data);
        found->name = name;
        found->version = version;
    }
}
void GlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener RegistryListener = {Global, GlobalRemove};

// The compositor's gtk_shell1, bound once, on the toolkit's own event queue; null where there
// is none or it is too old to take modal windows (version 2).
wl_proxy* GtkShell(wl_display* display) {
    static wl_proxy* shell = [display]() -> wl_proxy* {
        // The globals are listed on a queue of this code's own, so that no event of the
        // toolkit's is dispatched meanwhile.
        wl_event_queue* queue = wl_display_create_queue(display);
        auto* wrapped = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapped), queue);
        Found found;
        wl_registry* registry = wl_display_get_registry(wrapped);
        wl_registry_add_listener(registry, &RegistryListener, &found);
        wl_display_roundtrip_queue(display, queue);
        wl_proxy* bound = nullptr;
        if (found.version >= 2) {
            const std::uint32_t version = std::min<std::uint32_t>(found.version, 4);
            bound =
                static_cast<wl_proxy*>(wl_registry_bind(registry, found.name, &GtkShell1, version));
            wl_proxy_set_queue(bound, nullptr); // the toolkit's queue from here on
            wl_proxy_add_listener(bound, ShellListener, nullptr);
        }
        wl_registry_destroy(registry);
        wl_proxy_wrapper_destroy(wrapped);
        wl_event_queue_destroy(queue);
        return bound;
    }();
    return shell;
}
} // namespace

void MarkModalForCompositor(QWindow* window) {
    if (window == nullptr || !ProgramDrawsFrames())
        return;
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    if (native == nullptr)
        return;
    auto* display = static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"));
    auto* surface = static_cast<wl_surface*>(native->nativeResourceForWindow("surface", window));
    if (display == nullptr || surface == nullptr)
        return;
    wl_proxy* shell = GtkShell(display);
    if (shell == nullptr)
        return;
    // One gtk_surface1 per surface for as long as it lives: the window's.
    if (window->property("lumeko-gtk-surface").isValid())
        return;
    wl_proxy* gtkSurface =
        wl_proxy_marshal_constructor(shell, GetGtkSurface, &GtkSurface1, nullptr, surface);
    if (gtkSurface == nullptr)
        return;
    wl_proxy_add_listener(gtkSurface, SurfaceListener, nullptr);
    window->setProperty("lumeko-gtk-surface", true);
    QObject::connect(window, &QObject::destroyed, [gtkSurface] {
        if (wl_proxy_get_version(gtkSurface) >= 4)
            wl_proxy_marshal(gtkSurface, Release);
        wl_proxy_destroy(gtkSurface);
    });
    wl_proxy_marshal(gtkSurface, SetModal);
    wl_display_flush(display);
}

/*
 * Answers whether the compositor announces a named global, caching each interface's answer in a
 * static map; a first question takes Qt's wl_display and runs one registry round trip on a private
 * queue, during which Global marks a match.
 */
#include "WaylandGlobals.h"

#include <QGuiApplication>
#include <QtGlobal>

#include <cstring>
#include <map>
#include <string>

#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
#include <QtGui/qguiapplication_platform.h>
#include <wayland-client.h>
#endif

namespace desktop {

namespace {

#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
struct Search {
    const char *interface;
    bool found = false;
};

// Called once for each global the compositor announces to the new registry.
void Global(void *data, wl_registry *, uint32_t, const char *interface, uint32_t)
{
    auto *search = static_cast<Search *>(data);
    if (std::strcmp(interface, search->interface) == 0)
        search->found = true;
}

void GlobalRemoved(void *, wl_registry *, uint32_t) {}

// One round trip on a queue of our own, so that Qt's own queue and its
// registry are left alone.
bool AskCompositor(wl_display *display, const char *interface)
{
    static const wl_registry_listener listener = {&Global, &GlobalRemoved};
    wl_event_queue *queue = wl_display_create_queue(display);
    // Objects created through the wrapper land on the private queue, while Qt's display proxy
    // keeps its own.
    auto *wrapper = static_cast<wl_display *>(wl_proxy_create_wrapper(display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(wrapper), queue);
    wl_registry *registry = wl_display_get_registry(wrapper);
    Search search{interface};
    wl_registry_add_listener(registry, &listener, &search);
    // Returns once the compositor has listed every global for the new registry.
    wl_display_roundtrip_queue(display, queue);
    wl_registry_destroy(registry);
    wl_proxy_wrapper_destroy(wrapper);
    wl_event_queue_destroy(queue);
    return search.found;
}
#endif

} // namespace

bool CompositorOffers(const char *interface)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    static std::map<std::string, bool> asked;
    const auto known = asked.find(interface);
    if (known != asked.end())
        return known->second;
    auto *application = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QWaylandApplication>() : nullptr;
    wl_display *display = application ? application->display() : nullptr;
    // Without a Wayland display, as under X11, the answer is false and is cached too.
    const bool offered = display && AskCompositor(display, interface);
    asked.emplace(interface, offered);
    return offered;
#else
    Q_UNUSED(interface)
    return true;
#endif
}

} // namespace desktop

/*
 * Makes and inspects a plain X11 window over a private Xlib connection, which the constructor
 * opens and the destructor closes, so the window belongs to a client that Qt knows nothing of. The
 * query methods ask the server directly about any window id, not only the one made here. Each
 * change is followed by XSync, so the server has applied it before a test looks.
 */
#include "FormsTestSupport.h"

#include <X11/Xlib.h>

namespace formstest {

ForeignParent::ForeignParent(int width, int height) : m_display(XOpenDisplay(nullptr))
{
    // With no display the object stays empty: m_window remains 0, so Destroy does nothing.
    if (!m_display)
        return;
    const int screen = DefaultScreen(m_display);
    m_window = XCreateSimpleWindow(m_display, RootWindow(m_display, screen), 40, 40, width, height, 0,
                                   BlackPixel(m_display, screen), WhitePixel(m_display, screen));
    XStoreName(m_display, m_window, "Display settings");
    XMapWindow(m_display, m_window);
    // XSync waits until the server has handled the map request, so the window is there for the
    // code under test as soon as the constructor returns.
    XSync(m_display, False);
}

ForeignParent::~ForeignParent()
{
    // The window goes before the connection it was made on.
    Destroy();
    if (m_display)
        XCloseDisplay(m_display);
}

void ForeignParent::Resize(int width, int height)
{
    XResizeWindow(m_display, m_window, width, height);
    XSync(m_display, False);
}

void ForeignParent::Destroy()
{
    if (m_display && m_window) {
        XDestroyWindow(m_display, m_window);
        XSync(m_display, False);
        // Zero marks the window as gone, so a second Destroy or the destructor skips it.
        m_window = 0;
    }
}

uint32_t ForeignParent::ParentOf(uint32_t window) const
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    // A failed query, such as one on a destroyed window, reports 0 as the parent.
    if (!XQueryTree(m_display, window, &root, &parent, &children, &count))
        return 0;
    if (children)
        XFree(children);
    return static_cast<uint32_t>(parent);
}

QRect ForeignParent::GeometryOf(uint32_t window) const
{
    XWindowAttributes attributes = {};
    // On failure an empty QRect; x and y are relative to the window's parent.
    if (!XGetWindowAttributes(m_display, window, &attributes))
        return {};
    return QRect(attributes.x, attributes.y, attributes.width, attributes.height);
}

bool ForeignParent::IsShown(uint32_t window) const
{
    XWindowAttributes attributes = {};
    // IsViewable needs the window and all its ancestors mapped, so a mapped child of an unmapped
    // parent counts as not shown.
    return XGetWindowAttributes(m_display, window, &attributes) && attributes.map_state == IsViewable;
}

std::vector<std::string> ForeignParent::NetWmState(uint32_t window) const
{
    std::vector<std::string> names;
    const Atom state = XInternAtom(m_display, "_NET_WM_STATE", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char *data = nullptr;
    // Reads at most 64 32-bit items without deleting the property. Xlib hands format-32 data back
    // as longs, which is why it is read as an Atom array.
    if (XGetWindowProperty(m_display, window, state, 0, 64, False, AnyPropertyType, &type, &format, &count,
                           &remaining, &data)
            == Success
        && data && format == 32) {
        const auto *atoms = reinterpret_cast<const Atom *>(data);
        for (unsigned long i = 0; i < count; ++i) {
            char *name = XGetAtomName(m_display, atoms[i]);
            // An atom with no name still adds an empty entry, so the list keeps one entry per
            // atom.
            names.emplace_back(name ? name : "");
            if (name)
                XFree(name);
        }
    }
    if (data)
        XFree(data);
    return names;
}

} // namespace formstest

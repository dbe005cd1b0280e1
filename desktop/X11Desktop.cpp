/*
 * Finds the window manager's active window, asks it to activate a window, and grabs or releases
 * the keyboard. The grab and its release go over the application's connection, so a grab lasts as
 * long as that connection. The active-window query and request each open a connection of their
 * own, which closes when the function returns.
 */
#include "X11Desktop.h"

#include "X11Connection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace desktop {

bool TakeKeyboard(uint32_t window)
{
    Display *display = ApplicationDisplay();
    if (!display || window == 0)
        return false;
    // Focus is set before the grab so the window holds both. RevertToParent hands the focus to the
    // window's parent if the window goes away.
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    const int result = XGrabKeyboard(display, window, True, GrabModeAsync, GrabModeAsync, CurrentTime);
    XFlush(display);
    return result == GrabSuccess;
}

void ReleaseKeyboard()
{
    if (Display *display = ApplicationDisplay()) {
        XUngrabKeyboard(display, CurrentTime);
        XFlush(display);
    }
}

uint32_t ActiveWindow()
{
    OwnX11Connection display;
    if (!display.Get())
        return 0;
    // Passing True only looks the atom up and never creates it: without a window manager that set
    // it, the answer is None and the result is 0.
    const Atom activeAtom = XInternAtom(display.Get(), "_NET_ACTIVE_WINDOW", True);
    if (activeAtom == None)
        return 0;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char *data = nullptr;
    uint32_t window = 0;
    // Asks for one 32-bit item. Xlib returns format-32 data as an array of long, so the value is
    // read as unsigned long and narrowed to 32 bits.
    if (XGetWindowProperty(display.Get(), DefaultRootWindow(display.Get()), activeAtom, 0, 1, False, XA_WINDOW,
                           &type, &format, &count, &remaining, &data)
            == Success
        && type == XA_WINDOW && format == 32 && count == 1 && data)
        window = static_cast<uint32_t>(*reinterpret_cast<unsigned long *>(data));
    // Freed whether or not the property matched, since Xlib can return data of another type or
    // count.
    if (data)
        XFree(data);
    return window;
}

void ActivateWindow(uint32_t window)
{
    if (window == 0)
        return;
    OwnX11Connection display;
    if (!display.Get())
        return;
    const Atom activeAtom = XInternAtom(display.Get(), "_NET_ACTIVE_WINDOW", True);
    if (activeAtom == None)
        return;
    // The message goes to the root window with the redirect and notify masks, where the window
    // manager listens; its window field names the window to activate.
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = activeAtom;
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2; // the request comes from a pager-like tool: honour it
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display.Get(), DefaultRootWindow(display.Get()), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display.Get());
}

} // namespace desktop

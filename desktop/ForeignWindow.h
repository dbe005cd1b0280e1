// Windows of other programs on the X11 display, as the preview needs them:
// its parent window, which belongs to the program that asked for the
// preview, and the hints that keep a window off the task bar.
#pragma once

#include <cstdint>
#include <optional>

#include "X11Connection.h"

#include <QSize>

namespace desktop {

// Watches one X11 window over a connection of its own, so that asking about
// a window that has gone raises no error on the application's connection.
class ForeignWindowWatch {
public:
    explicit ForeignWindowWatch(uint32_t window);
    ~ForeignWindowWatch();
    ForeignWindowWatch(const ForeignWindowWatch &) = delete;
    ForeignWindowWatch &operator=(const ForeignWindowWatch &) = delete;

    uint32_t window() const { return m_window; }

    // The window's size, or nothing when the window does not exist (any
    // more) or there is no display.
    std::optional<QSize> Size() const;

private:
    uint32_t m_window;
    std::optional<OwnX11Connection> m_connection; // none for window 0
};

// Asks task bars and pagers to leave the top-level X11 window out
// (_NET_WM_STATE_SKIP_TASKBAR, _NET_WM_STATE_SKIP_PAGER). Before the window
// is mapped the states are written into its property, which the window
// manager reads when it maps the window; afterwards they are asked of the
// window manager. Does nothing for 0 or without a display.
void SkipTaskbar(uint32_t window, bool mapped);

} // namespace desktop

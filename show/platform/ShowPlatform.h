// Where the show's windows live, chosen once when the show starts: an X11
// desktop, a Wayland desktop, or xscreensaver's window. Everything that
// differs between them is behind this interface; the show's windows ask it
// and have no branches of their own.
#pragma once

#include <Qt>

#include <cstdint>
#include <functional>
#include <memory>

class QScreen;
class QWidget;
class TSaverSystem;

class TShowPlatform {
public:
    // system: the desktop's screen-saver side, which outlives the platform.
    static std::unique_ptr<TShowPlatform> ForThisRun(TSaverSystem &system);
    virtual ~TShowPlatform() = default;

    // The flags of each show window.
    virtual Qt::WindowFlags WindowFlags() const = 0;
    // Takes the primary window in before it is first shown.
    virtual void Attach(QWidget *primary) { Q_UNUSED(primary) }
    // True: a window with pages on every screen. False: the one window,
    // inside a window another program owns.
    virtual bool EveryScreen() const { return true; }
    // Puts the window over the screen, and again when the screen changes.
    virtual void Cover(QWidget *window, QScreen *screen) = 0;

    // The show has begun on the primary window: the input is held where the
    // platform lets a program hold it, the desktop's own saver waits, the
    // cursor hides as the settings say. lostFocus: called when another
    // program takes the keyboard away where nothing can hold it.
    virtual void Begin(QWidget *primary, std::function<void()> lostFocus) = 0;
    // Undoes Begin. Safe to call without Begin.
    virtual void End() = 0;
    // The primary's native window was made anew (the browser does that).
    virtual void WindowRecreated(QWidget *primary) { Q_UNUSED(primary) }

    // Input at the show's windows counts towards ending it (false: another
    // program ends it).
    virtual bool InputEndsShow() const { return true; }

    // Among processes showing side by side, one a screen: this one's number
    // (0 for the only one).
    virtual int32_t ScreenNumber() const { return 0; }
    // True when this process plays the music now.
    virtual bool TakeMusic() { return true; }
    // Keeps the primary over the window it is shown in; false when that
    // window has gone and the show should end.
    virtual bool FollowHost(QWidget *primary)
    {
        Q_UNUSED(primary)
        return true;
    }
    // True where FollowHost must be asked from time to time.
    virtual bool HasHost() const { return false; }
};

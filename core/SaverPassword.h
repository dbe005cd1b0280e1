// The screen-saver password and the running state. The steps are the
// system's screen-saver protocol; the system's side is behind a small
// service interface, so the steps run the same where the service differs.
#pragma once

#include <cstdint>
#include <optional>

class TSaverSystem {
public:
    virtual ~TSaverSystem() = default;

    // The user's setting that asks for the password; nothing when it cannot
    // be read. Throws when it is stored in a form that is no number.
    virtual std::optional<int32_t> PasswordSetting() = 0;
    // Asks the user for the password in a dialog owned by owner; nothing
    // when there is no verifier to ask.
    virtual std::optional<bool> AskPassword(uint32_t owner) = 0;
    // Opens the system's password change owned by owner; nothing when the
    // system offers none.
    virtual std::optional<int32_t> ChangePassword(uint32_t owner) = 0;
    // Tells the system whether a screen saver runs.
    virtual void SetRunningState(bool running) = 0;
    // Moves the cursor's display count one step up (show) or down (hide).
    virtual void ShowCursor(bool show) = 0;
};

// The system's password change for the window owner; -1 when there is none.
int32_t ChangeSaverPassword(TSaverSystem &system, uint32_t owner);

// True when the show may close: unless the password is switched on and the
// verifier refuses it. With toggleCursor, the cursor is shown while asking.
bool VerifySaverPassword(TSaverSystem &system, uint32_t owner, bool toggleCursor);

// Tells the system that the saver starts (stop false) or stops running and,
// with toggleCursor, hides or shows the cursor with it.
void SetSaverRunning(TSaverSystem &system, bool stop, bool toggleCursor);

// The cursor's display count: the cursor shows while it is 0 or more.
class TCursorDisplayCount {
public:
    // Returns the new count.
    int32_t Step(bool show) { return m_count += show ? 1 : -1; }
    bool Visible() const { return m_count >= 0; }
    int32_t Count() const { return m_count; }

private:
    int32_t m_count = 0;
};

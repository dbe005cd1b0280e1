// The screen-saver side of the desktop on Linux with X11. There is no
// screen-saver password service: no password is ever asked for, and there
// is nothing to change. The running state suspends the X server's own
// screen saver (and display power saving); the cursor follows a display
// count and is hidden while the count is below 0.
#pragma once

#include "core/SaverPassword.h"

class TLinuxSaverSystem : public TSaverSystem {
public:
    std::optional<int32_t> PasswordSetting() override { return std::nullopt; }
    std::optional<bool> AskPassword(uint32_t) override { return std::nullopt; }
    std::optional<int32_t> ChangePassword(uint32_t) override { return std::nullopt; }
    void SetRunningState(bool running) override;
    void ShowCursor(bool show) override;

    const TCursorDisplayCount &CursorCount() const { return m_cursor; }
    bool Suspended() const { return m_suspended; }

private:
    TCursorDisplayCount m_cursor;
    bool m_cursorOverridden = false;
    bool m_suspended = false;
};

#include "SaverPassword.h"

int32_t ChangeSaverPassword(TSaverSystem &system, uint32_t owner)
{
    int32_t result = -1;
    try {
        if (const auto changed = system.ChangePassword(owner))
            result = *changed;
    } catch (...) {
        // No password service: nothing to change, nothing to say.
    }
    return result;
}

bool VerifySaverPassword(TSaverSystem &system, uint32_t owner, bool toggleCursor)
{
    try {
        const auto setting = system.PasswordSetting();
        if (!setting || *setting == 0)
            return true;
        if (toggleCursor)
            system.ShowCursor(true);
        bool result = true;
        try {
            if (const auto answer = system.AskPassword(owner))
                result = *answer;
        } catch (...) {
            result = true;
        }
        if (toggleCursor)
            system.ShowCursor(false);
        return result;
    } catch (...) {
        // Whatever fails, the user is never locked in the show.
        return true;
    }
}

void SetSaverRunning(TSaverSystem &system, bool stop, bool toggleCursor)
{
    system.SetRunningState(!stop);
    if (toggleCursor)
        system.ShowCursor(stop);
}

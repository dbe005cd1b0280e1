/*
 * Runs the screen-saver password and running-state steps against a TSaverSystem, so that a failing
 * service is reported and never locks the user in: a failed password change gives -1, and a failed
 * check lets the show close.
 */
#include "SaverPassword.h"

#include "util/ErrorReport.h"

int32_t ChangeSaverPassword(TSaverSystem &system, uint32_t owner)
{
    int32_t result = -1;
    try {
        if (const auto changed = system.ChangePassword(owner))
            result = *changed;
    } catch (...) {
        // The password service failed: nothing changed, and it is said.
        util::ReportCurrentError("password change");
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
        // AskPassword has a guard of its own, so the cursor shown above is hidden again even when
        // the dialog throws.
        try {
            if (const auto answer = system.AskPassword(owner))
                result = *answer;
        } catch (...) {
            util::ReportCurrentError("password check");
            result = true;
        }
        if (toggleCursor)
            system.ShowCursor(false);
        return result;
    } catch (...) {
        // Whatever fails, the user is never locked in the show.
        util::ReportCurrentError("password check");
        return true;
    }
}

void SetSaverRunning(TSaverSystem &system, bool stop, bool toggleCursor)
{
    // Stopping shows the cursor again, and starting hides it.
    system.SetRunningState(!stop);
    if (toggleCursor)
        system.ShowCursor(stop);
}

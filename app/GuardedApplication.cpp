/*
 * Delivers every event through QApplication, and reports any exception a handler lets escape
 * instead of letting it end the run.
 */
#include "GuardedApplication.h"

#include "util/ErrorReport.h"

bool TGuardedApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &error) {
        util::ReportEscapedError("event handler", error.what());
    } catch (...) {
        util::ReportEscapedError("event handler", "unknown error");
    }
    // Reached only after a caught exception, so the event counts as unhandled.
    return false;
}

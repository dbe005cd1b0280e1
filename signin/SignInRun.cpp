/*
 * Runs the sign-in window from start to end: the saver's store is opened for the sign-in, the
 * start address is chosen, the window is made, and the Qt event loop runs until it ends. A store
 * that does not open, or a browser engine that throws while the window is made, goes through
 * Refuse and ends the run early, with kSignInStoreBusy for a busy store and 1 otherwise. A
 * termination signal closes the window and leaves the loop with status 0.
 */
#include "signin/SignInRun.h"

#include "browser/EmbeddedWB.h"
#include "core/BrixScreensaverClass.h"
#include "core/SaverName.h"
#include "desktop/TerminationSignals.h"
#include "signin/SignInWindow.h"
#include "signin/logic/SignInRules.h"
#include "store/SaverStore.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <memory>

namespace {

// Why the window does not open: one line on standard error and a box.
void Refuse(const std::string &message)
{
    std::fprintf(stderr, "websaver: --sign-in: %s\n", message.c_str());
    // Flushed so that the line is out before the modal box holds the run.
    std::fflush(stderr);
    QMessageBox box(QMessageBox::Warning, QString::fromStdString(SaverBaseName) + ": sign-in window not opened",
                    QString::fromStdString(message), QMessageBox::Ok);
    box.setObjectName("refused");
    box.exec();
}

} // namespace

int RunSignIn(const std::string &address)
{
    TSaverStore store(SaverStorageName(SaverBaseName), TSaverStore::TUse::SignIn);
    if (store.Outcome() != TSaverStore::TOutcome::Opened) {
        // A store refused with no message of its own still gets a reason in the box.
        Refuse(store.Message().empty() ? "this saver's store cannot be opened" : store.Message());
        // Busy means another process holds the lock; Refused and any other outcome give 1.
        return store.Outcome() == TSaverStore::TOutcome::Busy ? kSignInStoreBusy : 1;
    }
    // An opened store may still carry a remark, such as a cookie store made anew, which is worth a
    // line but no box.
    if (!store.Message().empty())
        std::fprintf(stderr, "websaver: %s\n", store.Message().c_str());

    const std::vector<std::string> pages = signin::JumpTargets(SaverSetting.WebItems);
    std::string start = signin::TypedAddress(address);
    // The typed address comes first, then the first jump target; with neither, start stays empty
    // and the window navigates to that.
    if (start.empty() && !pages.empty())
        start = pages.front();

    std::unique_ptr<TSignInWindow> window;
    // Ended from outside (the session, a terminal): as if closed, so that
    // what the pages keep is written out.
    desktop::TerminationSignals terminationSignals([&window] {
        if (window)
            window->close();
        QCoreApplication::exit(0);
    });
    try {
        // Only TEmbeddedWBError is caught here: its Remedy, when there is one, follows the message
        // after a space.
        window = std::make_unique<TSignInWindow>(store, SaverBaseName, pages, UserSettingsFilePath);
    } catch (const TEmbeddedWBError &error) {
        Refuse(error.what() + (error.Remedy.empty() ? std::string() : " " + error.Remedy));
        return 1;
    }
    window->show();
    window->Navigate(start);
    const int status = QApplication::exec();
    // The window, and with it its browser, is destroyed here, while the store and the termination
    // handler that refers to window still live.
    window.reset();
    return status;
}

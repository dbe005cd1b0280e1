// The program's entry: one copy at a time, the command line, the settings,
// then exactly one run chosen by the mode.

#include "idle/IdleWatcher.h"

#include "core/BrixScreensaverClass.h"
#include "core/CommandLine.h"
#include "core/SaverPassword.h"
#include "forms/OtherPreviewFormP.h"
#include "forms/WebConfigFormP.h"
#include "maker/SaverMakerForm.h"
#include "idle/logic/IdleTime.h"
#include "app/GuardedApplication.h"
#include "app/QuietNotices.h"
#include "desktop/LinuxSaverSystem.h"
#include "desktop/SessionBus.h"
#include "desktop/SessionLockWatch.h"
#include "desktop/SingleInstance.h"
#include "desktop/TerminationSignals.h"
#include "desktop/X11Desktop.h"
#include "show/ShowWindowParts.h"
#include "show/WebFullscreenFormP.h"
#include "signin/SignInRun.h"
#include "store/SaverStore.h"
#include "util/PathUtils.h"

#include <QWidget>

#include <QCoreApplication>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace {

// The status a second copy ends with, so scripts can tell it from a run.
constexpr int kExitAnotherCopyRuns = 3;
// The status of a command line the program cannot use.
constexpr int kExitBadArguments = 2;
// A show that does not start while the sign-in window holds its saver's
// store ends as one under the session's lock does: nothing failed.
constexpr int kExitStoreBusy = 0;

// The one main window of the run, by mode; none for a mode whose window does
// not exist yet, and then the run ends at once.
std::unique_ptr<QWidget> CreateMainWindow(int32_t mode, TSaverSystem &system)
{
    switch (mode) {
    case smFullScreen:
        return std::make_unique<TWebFullscreenForm>(system);
    case smSettings:
    case smConfigure:
        return std::make_unique<TDistributeConfigForm>();
    case smPreview:
        return std::make_unique<TOtherPreviewForm>();
    default:
        return nullptr;
    }
}

bool ModeHasWindow(int32_t mode)
{
    return mode >= smSettings && mode <= smPreview;
}

int RunWindow(int argc, char **argv, TSaverSystem &system)
{
    if (!ModeHasWindow(SaverMode))
        return 0;
    TGuardedApplication application(argc, argv);
    std::unique_ptr<QWidget> mainWindow;
    // Asked to end from outside (a signal, the session's lock): as if the
    // window were closed. exit() and not quit(): it also ends a message
    // box's loop, and an embedded window may keep quit() from ending the run.
    const auto endRun = [&mainWindow] {
        if (mainWindow)
            mainWindow->close();
        QCoreApplication::exit(0);
    };
    // A show of its own never runs under the desktop's lock screen: it does
    // not start while the session is locked, and it ends when the session
    // locks. In xscreensaver's window the lock is xscreensaver's, which
    // shows its screen savers behind it on purpose.
    const bool standaloneShow = SaverMode == smFullScreen && HostWindow == 0;
    std::unique_ptr<desktop::SessionLockWatch> lockWatch;
    if (standaloneShow) {
        lockWatch = std::make_unique<desktop::SessionLockWatch>(endRun);
        if (lockWatch->LockedNow()) {
            std::fprintf(stderr, "websaver: the session is locked: no show under the lock screen\n");
            return 0;
        }
    }
    // The saver's store is the show's from before its first browser to its
    // end; while its sign-in window holds it, no show starts.
    if (SaverMode == smFullScreen) {
        const TSaverStore &store = ShowStore();
        if (!store.Message().empty())
            std::fprintf(stderr, "websaver: %s\n", store.Message().c_str());
        if (store.Outcome() == TSaverStore::TOutcome::Busy)
            return kExitStoreBusy;
    }
    mainWindow = CreateMainWindow(SaverMode, system);
    if (!mainWindow)
        return 0;
    // A run stuck past the signal's grace ends at once: its display state
    // goes with its connection, and the window that was active is asked
    // back from the watchdog's own connection.
    const uint32_t previousWindow = standaloneShow ? PreviousForegroundWindow : 0;
    desktop::TerminationSignals terminationSignals(endRun, [previousWindow] {
        desktop::ActivateWindow(previousWindow);
    });
    mainWindow->show();
    const int status = application.exec();
    mainWindow.reset();
    // In xscreensaver's window the active window is xscreensaver's affair.
    if (standaloneShow)
        desktop::ActivateWindow(PreviousForegroundWindow);
    return status;
}

// What --help prints: the modes as the screen-saver system passes them,
// and the program's own options.
void PrintUsage(const std::string &program)
{
    std::printf("Usage: %s [MODE]\n"
                "A screen saver that shows web pages full screen, with music, as its\n"
                "settings file (the saver's name with .002, beside it) says.\n"
                "\n"
                "Modes:\n"
                "  /s              the show, full screen (so does any other first argument\n"
                "                  whose second character is not A, C or P)\n"
                "  /c, or none     the settings dialog\n"
                "  /p WINDOW       the preview inside another program's window\n"
                "  /a WINDOW       the password change (nothing to change on Linux)\n"
                "  --idle [SECONDS]  the idle watcher: starts the show after SECONDS of\n"
                "                  no input (by default before the desktop blanks or locks)\n"
                "  --new           the maker's window: a saver of your own, its pages and\n"
                "                  music, made without a text editor\n"
                "  --sign-in [ADDRESS]  a browsing window with this saver's own store: sign\n"
                "                  in to a page or answer its cookie banner there, and the\n"
                "                  show finds it so; starts at ADDRESS or the first page\n"
                "  --help          this text\n"
                "  --version       the program's version\n"
                "\n"
                "Manual: man websaver\n",
                program.c_str());
}

// What --help and --version end with: 0 when all they printed was written,
// 1 when it was not (a full disk, a closed pipe), as a command's output
// that did not arrive is no success.
int EndOfPrinting()
{
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return 0;
    const int error = errno;
    std::fprintf(stderr, "websaver: cannot write to standard output: %s\n", std::strerror(error));
    return 1;
}

// An idle watcher (xautolock) starts the program with standard output and
// error closed: the first files opened would take those numbers, and every
// diagnostic would be written into them (the lock file, the X connection,
// which then hangs). They are opened on /dev/null first.
void OpenStandardStreams()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF)
            open("/dev/null", O_RDWR); // the lowest free number: fd
    }
}

} // namespace

int main(int argc, char **argv)
{
    OpenStandardStreams();
    QuietNotices();
    desktop::UseOnlyTheSessionsBus();
    try {
        util::SetProgramFilePath(argc > 0 ? argv[0] : "");
        const std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);

        // Carved out before the rule that any other first argument runs the
        // show: as every Linux program does, they print and end, opening
        // no window.
        if (!arguments.empty() && arguments[0] == "--help") {
            const std::string invoked = argc > 0 && argv[0][0] ? argv[0] : "websaver";
            PrintUsage(invoked.substr(invoked.rfind('/') + 1));
            return EndOfPrinting();
        }
        if (!arguments.empty() && arguments[0] == "--version") {
            std::printf("websaver %s\n", WEBSAVER_VERSION);
            return EndOfPrinting();
        }

        // The maker's window makes savers of the user's own; it is no mode of
        // a saver, so no lock of one holds it back.
        if (!arguments.empty() && arguments[0] == "--new") {
            TGuardedApplication application(argc, argv);
            TSaverMakerForm maker;
            maker.show();
            return application.exec();
        }

        // The saver's sign-in window: its store, held alone, is its guard
        // (a show of the saver or another such window keeps it from
        // opening), so no session's lock holds it back.
        if (!arguments.empty() && arguments[0] == "--sign-in") {
            if (arguments.size() > 2) {
                std::fprintf(stderr, "websaver: --sign-in takes one address at most\n");
                return kExitBadArguments;
            }
            LoadSaverData();
            TGuardedApplication application(argc, argv);
            return RunSignIn(arguments.size() == 2 ? arguments[1] : std::string());
        }

        // The resident idle watcher, one a session, beside the modes of the
        // settings file's table (whose parser would take it for /s); an
        // idle time in seconds may follow.
        if (!arguments.empty() && arguments[0] == "--idle") {
            const idle::IdleArguments idle
                = idle::ParseIdleArguments({arguments.begin() + 1, arguments.end()});
            if (!idle.error.empty()) {
                std::fprintf(stderr, "websaver: %s\n", idle.error.c_str());
                return kExitBadArguments;
            }
            desktop::SingleInstanceGuard idleGuard(InstanceGuardName(0) + "-idle");
            if (!idleGuard.Acquired()) {
                std::fprintf(stderr, "websaver: --idle: a watcher runs in this session already\n");
                return kExitAnotherCopyRuns;
            }
            return RunIdleWatcher(argc, argv, idle.seconds);
        }

        // Any mode, the preview and the settings dialog included; a show in
        // one of xscreensaver's windows is guarded per window.
        HostWindow = ReadHostWindow(arguments, std::getenv("XSCREENSAVER_WINDOW"));
        desktop::SingleInstanceGuard guard(InstanceGuardName(HostWindow));
        if (!guard.Acquired()) {
            std::fprintf(stderr, "websaver: another copy runs in this session; this one ends\n");
            return kExitAnotherCopyRuns;
        }

        ParseCommandLine(arguments, &desktop::ActiveWindow);
        LoadSaverData();

        // The desktop's screen-saver side, one for the whole run.
        TLinuxSaverSystem saverSystem;
        if (SaverMode == smChangePassword) {
            if (ParentWindow != 0)
                ChangeSaverPassword(saverSystem, ParentWindow);
            return 0;
        }
        return RunWindow(argc, argv, saverSystem);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "websaver: %s\n", error.what());
        return 1;
    }
}

// The browser host as the show runs it, full screen, for the benchmarks:
//
//   browser_bench show <address> <seconds>
//       shows one page for that long, then ends;
//   browser_bench cycle <count> <address>...
//       changes pages <count> times, round the addresses, each change when
//       the page has painted (it sets its title to "painted-<n>"), then
//       stays on the last page until its input closes.
//
// It prints, in milliseconds since the process started, when the first page
// finished loading ("loaded") and painted ("painted"), and "changed <n>"
// after each page change; "done" at the end of a cycle.
#include "platform/EmbeddedWB.h"

#include <QApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Milliseconds since this process started, by the kernel's start time.
double SinceStart()
{
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Field 22 (start time, in clock ticks since boot) after the command's ")".
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22; ++i)
        fields >> field;
    const double started = std::stod(field) / sysconf(_SC_CLK_TCK);
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return (now.tv_sec + now.tv_nsec / 1e9 - started) * 1000.0;
}

void Say(const std::string &line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string WithCount(const std::string &address, int n)
{
    return address + (address.find('?') == std::string::npos ? "?" : "&") + "n=" + std::to_string(n);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const bool show = arguments.size() == 3 && arguments[0] == "show";
    const bool cycle = arguments.size() >= 3 && arguments[0] == "cycle";
    if (!show && !cycle) {
        std::fprintf(stderr, "usage: browser_bench show <address> <seconds>\n"
                             "       browser_bench cycle <count> <address>...\n");
        return 2;
    }

    TEmbeddedWB browser;
    // As the show sets it up for its demo: everything on, silent, flat.
    browser.SetDownloadOptions({TDownloadControlOption::DLCTL_SILENT, TDownloadControlOption::DLCTL_DLIMAGES,
                                TDownloadControlOption::DLCTL_BGSOUNDS, TDownloadControlOption::DLCTL_VIDEOS});
    browser.SetUserInterfaceOptions({TUserInterfaceOption::SCROLL_NO, TUserInterfaceOption::NO3DBORDER});
    browser.setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint);
    browser.setGeometry(QGuiApplication::primaryScreen()->geometry());
    browser.show();

    bool loaded = false;
    browser.OnDocumentComplete = [&](TEmbeddedWB *, const std::string &) {
        if (!loaded)
            Say("loaded " + std::to_string(SinceStart()));
        loaded = true;
    };

    if (show) {
        bool painted = false;
        browser.OnTitleChange = [&](TEmbeddedWB *, const std::string &title) {
            if (!painted && title.rfind("painted", 0) == 0) {
                painted = true;
                Say("painted " + std::to_string(SinceStart()));
            }
        };
        browser.Navigate(WithCount(arguments[1], 0));
        QTimer::singleShot(static_cast<int>(std::stod(arguments[2]) * 1000), &application, &QApplication::quit);
        return application.exec();
    }

    const int count = std::stoi(arguments[1]);
    const std::vector<std::string> addresses(arguments.begin() + 2, arguments.end());
    int changes = 0;
    browser.OnTitleChange = [&](TEmbeddedWB *wb, const std::string &title) {
        if (title != "painted-" + std::to_string(changes))
            return;
        if (changes == 0)
            Say("painted " + std::to_string(SinceStart()));
        else
            Say("changed " + std::to_string(changes));
        if (changes == count) {
            Say("done");
            return;
        }
        ++changes;
        // Not inside the page's own signal.
        QTimer::singleShot(0, wb, [wb, &addresses, &changes] {
            wb->Navigate(WithCount(addresses[changes % addresses.size()], changes));
        });
    };
    browser.Navigate(WithCount(addresses[0], 0));
    // Ends when whoever started it closes its input.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &application, [&] {
        char buffer[64];
        if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            application.quit();
    });
    return application.exec();
}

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
// after each page change; at the end of a cycle "frames <flushes>" (the
// frames Qt drew over the changes: backing-store flushes of the full-screen
// window to the X server), then "done".
//
// BENCH_HOST chooses what shows the pages, to tell the frame path's cost
// from the show's own:
//   websaver (the default)  the show's browser host, TEmbeddedWB;
//   viewer                  a bare QWebEngineView in a frameless
//                           full-screen window, nothing else;
//   quick                   Qt Quick's WebEngineView in a QQuickView, a
//                           window of its own with no widget around it.
#include "browser/EmbeddedWB.h"

#include <QApplication>
#include <QEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtWebEngineQuick/QtWebEngineQuick>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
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

// What shows the pages: navigates, and reports the title.
class Host {
public:
    virtual ~Host() = default;
    virtual void Navigate(const std::string &address) = 0;
    std::function<void(const std::string &)> OnTitle;
    std::function<void()> OnLoaded;
};

class WebsaverHost : public Host {
public:
    WebsaverHost()
    {
        // As the show sets it up for its demo: everything on, silent, flat.
        m_browser.SetDownloadOptions({TDownloadControlOption::DLCTL_SILENT, TDownloadControlOption::DLCTL_DLIMAGES,
                                      TDownloadControlOption::DLCTL_BGSOUNDS, TDownloadControlOption::DLCTL_VIDEOS});
        m_browser.SetUserInterfaceOptions({TUserInterfaceOption::SCROLL_NO, TUserInterfaceOption::NO3DBORDER});
        m_browser.setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint);
        m_browser.setGeometry(QGuiApplication::primaryScreen()->geometry());
        m_browser.show();
        m_browser.OnDocumentComplete = [this](TEmbeddedWB *, const std::string &) {
            if (OnLoaded)
                OnLoaded();
        };
        m_browser.OnTitleChange = [this](TEmbeddedWB *, const std::string &title) {
            if (OnTitle)
                OnTitle(title);
        };
    }
    void Navigate(const std::string &address) override { m_browser.Navigate(address); }

private:
    TEmbeddedWB m_browser;
};

class ViewerHost : public Host {
public:
    ViewerHost()
    {
        m_view.setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint);
        m_view.setGeometry(QGuiApplication::primaryScreen()->geometry());
        m_view.show();
        QObject::connect(&m_view, &QWebEngineView::loadFinished, [this](bool) {
            if (OnLoaded)
                OnLoaded();
        });
        QObject::connect(&m_view, &QWebEngineView::titleChanged, [this](const QString &title) {
            if (OnTitle)
                OnTitle(title.toStdString());
        });
    }
    void Navigate(const std::string &address) override { m_view.load(QUrl(QString::fromStdString(address))); }

private:
    QWebEngineView m_view;
};

class QuickHost : public Host {
public:
    QuickHost()
    {
        m_window.setFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint);
        m_window.setColor(Qt::black);
        QQmlComponent component(m_window.engine());
        component.setData("import QtQuick\nimport QtWebEngine\n"
                          "WebEngineView { backgroundColor: 'black' }\n",
                          QUrl());
        m_view = qobject_cast<QQuickItem *>(component.create());
        if (!m_view) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            std::exit(2);
        }
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        m_view->setParentItem(m_window.contentItem());
        m_view->setSize(screen.size());
        m_window.setGeometry(screen);
        m_window.show();
        // The view's title signal has no arguments and no slot to go to
        // without moc: a single-shot timer relays it.
        m_titleRelay.setSingleShot(true);
        m_titleRelay.setInterval(0);
        QObject::connect(m_view, SIGNAL(titleChanged()), &m_titleRelay, SLOT(start()));
        QObject::connect(&m_titleRelay, &QTimer::timeout, [this] {
            if (OnTitle)
                OnTitle(m_view->property("title").toString().toStdString());
        });
    }
    void Navigate(const std::string &address) override
    {
        m_view->setProperty("url", QUrl(QString::fromStdString(address)));
    }

private:
    QQuickView m_window;
    QQuickItem *m_view = nullptr;
    QTimer m_titleRelay;
};

// Counts the frames Qt draws: a window's update request flushes its
// backing store to the X server (the view's scene is drawn with it).
class FrameCounter : public QObject {
public:
    int flushes = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::UpdateRequest && watched->isWidgetType()
            && static_cast<QWidget *>(watched)->isWindow())
            ++flushes;
        return false;
    }
};

std::unique_ptr<Host> MakeHost()
{
    const QByteArray name = qgetenv("BENCH_HOST");
    if (name == "viewer")
        return std::make_unique<ViewerHost>();
    if (name == "quick")
        return std::make_unique<QuickHost>();
    return std::make_unique<WebsaverHost>();
}

} // namespace

int main(int argc, char **argv)
{
    if (qgetenv("BENCH_HOST") == "quick")
        QtWebEngineQuick::initialize();
    QApplication application(argc, argv);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const bool show = arguments.size() == 3 && arguments[0] == "show";
    const bool cycle = arguments.size() >= 3 && arguments[0] == "cycle";
    if (!show && !cycle) {
        std::fprintf(stderr, "usage: browser_bench show <address> <seconds>\n"
                             "       browser_bench cycle <count> <address>...\n");
        return 2;
    }

    const std::unique_ptr<Host> host = MakeHost();
    bool loaded = false;
    host->OnLoaded = [&] {
        if (!loaded || std::getenv("BENCH_TRACE"))
            Say("loaded " + std::to_string(SinceStart()));
        loaded = true;
    };

    if (show) {
        bool painted = false;
        host->OnTitle = [&](const std::string &title) {
            if (!painted && title.rfind("painted", 0) == 0) {
                painted = true;
                Say("painted " + std::to_string(SinceStart()));
            }
        };
        host->Navigate(WithCount(arguments[1], 0));
        QTimer::singleShot(static_cast<int>(std::stod(arguments[2]) * 1000), &application, &QApplication::quit);
        return application.exec();
    }

    FrameCounter frames;
    application.installEventFilter(&frames);
    const int count = std::stoi(arguments[1]);
    const std::vector<std::string> addresses(arguments.begin() + 2, arguments.end());
    int changes = 0;
    host->OnTitle = [&](const std::string &title) {
        if (title != "painted-" + std::to_string(changes))
            return;
        if (changes == 0) {
            Say("painted " + std::to_string(SinceStart()));
            // Only the changes count.
            frames.flushes = 0;
        }
        else
            Say("changed " + std::to_string(changes) + " " + std::to_string(SinceStart())
                + (std::getenv("BENCH_TRACE")
                       ? " frames " + std::to_string(frames.flushes)
                       : std::string()));
        if (changes == count) {
            Say("frames " + std::to_string(frames.flushes));
            Say("done");
            return;
        }
        ++changes;
        // Not inside the page's own signal.
        QTimer::singleShot(0, &application, [&host, &addresses, &changes] {
            host->Navigate(WithCount(addresses[changes % addresses.size()], changes));
        });
    };
    host->Navigate(WithCount(addresses[0], 0));
    // Ends when whoever started it closes its input.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &application, [&] {
        char buffer[64];
        if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            application.quit();
    });
    return application.exec();
}

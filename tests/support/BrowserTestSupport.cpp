/*
 * Carries out the shared fixtures of the browser tests. PageServer runs a Python server as a child
 * process. The server serves one temporary folder, writes its port to a file and logs each
 * request. Browser wraps a TEmbeddedWB, records its events into public vectors and offers waits
 * that poll them. WindowWatch, UrlHandler and the free functions cover stray windows, handed-off
 * addresses, test pages, unused ports, unique tags and screenshot checks.
 */
#include "BrowserTestSupport.h"

#include "QtTestSupport.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <atomic>
#include <sstream>
#include <stdexcept>

namespace browsertest {

// Created in SetUpTestSuite and deleted in TearDownTestSuite, so it is null outside a suite's run.
PageServer *BrowserTest::server = nullptr;

PageServer::PageServer()
{
    if (!m_folder.isValid() || !m_state.isValid())
        throw std::runtime_error("no temporary folder for the page server");
    m_log = m_state.filePath("requests.log");
    const QString portFile = m_state.filePath("port");
    m_process = new QProcess;
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The server gets the folder to serve, the log to write and the file in which to report its
    // port.
    m_process->start("python3", {PAGE_SERVER, m_folder.path(), m_log, portFile});
    if (!m_process->waitForStarted(10000))
        throw std::runtime_error("the page server did not start");
    // The wait's result is not checked here: if the file never appears, the open below fails and
    // throws.
    testsupport::WaitFor([&] { return QFile::exists(portFile); }, 10000);
    QFile file(portFile);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("the page server wrote no port");
    m_port = file.readAll().trimmed().toInt();
}

PageServer::~PageServer()
{
    m_process->kill();
    m_process->waitForFinished(5000);
    delete m_process;
}

std::string PageServer::Url(const std::string &path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

std::string PageServer::WriteFile(const std::string &name, const QByteArray &content) const
{
    const QString path = m_folder.filePath(QString::fromStdString(name));
    QFile file(path);
    // Truncate makes a rewrite replace the old content completely; a short write throws too.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        throw std::runtime_error("cannot write " + path.toStdString());
    return path.toStdString();
}

std::vector<Request> PageServer::Requests() const
{
    std::vector<Request> requests;
    QFile file(m_log);
    if (!file.open(QIODevice::ReadOnly))
        return requests;
    // Each log line is "<seconds> <path>". The split is at the first space only, so a path may
    // hold spaces; lines with no time before the space are skipped.
    for (const QByteArray &line : file.readAll().split('\n')) {
        const int space = line.indexOf(' ');
        if (space <= 0)
            continue;
        requests.push_back({line.left(space).toDouble(), line.mid(space + 1).toStdString()});
    }
    return requests;
}

bool PageServer::Requested(const std::string &needle) const
{
    for (const Request &request : Requests())
        if (request.path.find(needle) != std::string::npos)
            return true;
    return false;
}

bool PageServer::WaitForRequest(const std::string &needle, int timeoutMs) const
{
    return testsupport::WaitFor([&] { return Requested(needle); }, timeoutMs);
}

Browser::Browser(int width, int height, const QString &storageFolder)
    : m_wb(std::make_unique<TEmbeddedWB>(nullptr, TBrowserStorage{storageFolder, false, QString(), 0}))
{
    // The handlers capture this, so events only reach the vectors while this Browser lives; m_wb,
    // which holds them, is destroyed with it.
    m_wb->OnDocumentComplete = [this](TEmbeddedWB *, const std::string &url) { completed.push_back(url); };
    m_wb->OnNavigateError = [this](TEmbeddedWB *, const std::string &url, int code) { errors.emplace_back(url, code); };
    m_wb->OnTitleChange = [this](TEmbeddedWB *, const std::string &text) { titles.push_back(text); };
    m_wb->OnStatusTextChange = [this](TEmbeddedWB *, const std::string &text) { statuses.push_back(text); };
    m_wb->setGeometry(0, 0, width, height);
    m_wb->show();
    (void)QTest::qWaitForWindowExposed(m_wb.get(), 10000);
}

Browser::~Browser() = default;

bool Browser::WaitForComplete(size_t count, int timeoutMs)
{
    return testsupport::WaitFor([&] { return completed.size() >= count; }, timeoutMs);
}

bool Browser::Load(const std::string &address, int timeoutMs)
{
    // Counting from the events seen so far means a completion logged before this navigation does
    // not satisfy the wait.
    const size_t before = completed.size();
    m_wb->Navigate(address);
    return WaitForComplete(before + 1, timeoutMs);
}

bool Browser::WaitForTitle(const std::string &title, int timeoutMs)
{
    // Only the latest title counts, so a title that has been replaced already does not match.
    return testsupport::WaitFor(
        [&] { return !titles.empty() && titles.back() == title; }, timeoutMs);
}

QVariant Browser::Js(const QString &script, int timeoutMs)
{
    // The result and the flag are shared with the callback, so a result that arrives after a
    // timeout writes into live memory. The caller then gets an invalid QVariant.
    auto result = std::make_shared<QVariant>();
    auto done = std::make_shared<bool>(false);
    m_wb->View()->page()->runJavaScript(script, [result, done](const QVariant &value) {
        *result = value;
        *done = true;
    });
    testsupport::WaitFor([&] { return *done; }, timeoutMs);
    return *result;
}

QWidget *Browser::Input() const
{
    QWidget *proxy = m_wb->View()->focusProxy();
    // The view's focus proxy is the widget that takes key events when there is one; otherwise the
    // view itself is used.
    return proxy ? proxy : m_wb->View();
}

void Browser::Focus()
{
    m_wb->activateWindow();
    (void)QTest::qWaitForWindowActive(m_wb.get(), 5000);
    m_wb->View()->setFocus();
    // Waits until the input widget actually has focus, because activation may come later than the
    // call.
    testsupport::WaitFor([&] { return Input()->hasFocus(); }, 5000);
}

WindowWatch::WindowWatch(QWidget *allowed)
    : m_allowed(allowed)
{
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Scan(); });
    // Scans every 5 ms, so a window is closed soon after it shows.
    m_timer.start(5);
}

WindowWatch::~WindowWatch()
{
    // One last scan catches a window that opened after the last tick.
    Scan();
}

void WindowWatch::Scan()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        // Hidden widgets and widgets never put on screen are not counted.
        if (widget == m_allowed || !widget->isVisible() || widget->testAttribute(Qt::WA_DontShowOnScreen))
            continue;
        // Popups of the page itself (a list box opened) are the page's own;
        // a menu is the browser's.
        if ((widget->windowType() == Qt::Popup && !widget->inherits("QMenu")) || widget->windowType() == Qt::ToolTip)
            continue;
        m_seen.push_back(widget->metaObject()->className());
        // A dialog is rejected, so any exec() waiting on it returns; other windows are closed.
        if (auto *dialog = qobject_cast<QDialog *>(widget))
            dialog->reject();
        else
            widget->close();
    }
}

UrlHandler::UrlHandler(const QString &scheme)
    : m_scheme(scheme)
{
    // QDesktopServices calls the slot named "Open" for this scheme, which is why Open is
    // Q_INVOKABLE.
    QDesktopServices::setUrlHandler(scheme, this, "Open");
}

UrlHandler::~UrlHandler()
{
    QDesktopServices::unsetUrlHandler(m_scheme);
}

QByteArray Page(const std::string &title, const std::string &body)
{
    // Title and body are put in as they are, unescaped, so callers may pass markup.
    return QByteArray::fromStdString("<!doctype html><html style='background:#000;color:#ccc'><head>"
                                     "<meta charset='utf-8'><title>"
                                     + title + "</title></head><body>" + body + "</body></html>");
}

std::string RefusedUrl()
{
    QTcpServer probe;
    // Port 0 lets the system choose a free port, which is released again right away.
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    probe.close();
    return "http://127.0.0.1:" + std::to_string(port) + "/refused.html";
}

std::string Tag()
{
    static std::atomic<int> next{1};
    // The process ID plus an atomic counter: in process 4321 the calls give "t4321x1", then
    // "t4321x2".
    return "t" + std::to_string(QCoreApplication::applicationPid()) + "x" + std::to_string(next++);
}

int WhitePixels(const QImage &image)
{
    int white = 0;
    // Converting to RGB32 makes each scanline an array of QRgb, whatever the source format.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        // All three channels must be above 235: (240, 240, 240) counts, and (240, 240, 230) does
        // not.
        for (int x = 0; x < rgb.width(); ++x)
            if (qRed(line[x]) > 235 && qGreen(line[x]) > 235 && qBlue(line[x]) > 235)
                ++white;
    }
    return white;
}

} // namespace browsertest

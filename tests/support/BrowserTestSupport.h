// What the browser host's tests share: the logging page server on
// 127.0.0.1 serving a temporary folder, a browser on screen whose events are
// recorded, and a watch for windows that a page must not open.
#pragma once

#include "browser/EmbeddedWB.h"

#include <QDialog>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <QVariant>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class QProcess;

namespace browsertest {

// One request as the page server logged it.
struct Request {
    double at = 0;    // monotonic seconds
    std::string path; // with its query
};

// The page server of tests/support, started on a free port over a folder of
// its own. Files written with WriteFile are served at "/<name>".
class PageServer {
public:
    PageServer();
    ~PageServer();
    PageServer(const PageServer &) = delete;
    PageServer &operator=(const PageServer &) = delete;

    int Port() const { return m_port; }
    std::string Url(const std::string &path) const;
    QString Folder() const { return m_folder.path(); }
    // Writes a file into the served folder; returns its local path.
    std::string WriteFile(const std::string &name, const QByteArray &content) const;

    std::vector<Request> Requests() const;
    // True when a logged request path contains needle.
    bool Requested(const std::string &needle) const;
    bool WaitForRequest(const std::string &needle, int timeoutMs) const;

private:
    QTemporaryDir m_folder; // what it serves
    QTemporaryDir m_state;  // its log and port file
    QString m_log;
    QProcess *m_process = nullptr;
    int m_port = 0;
};

// A browser host shown on the virtual screen, with its events recorded.
// storageFolder: where its pages keep what they store, as the show's does;
// empty keeps it in memory.
class Browser {
public:
    explicit Browser(int width = 800, int height = 600, const QString &storageFolder = QString());
    ~Browser();

    TEmbeddedWB &operator*() { return *m_wb; }
    TEmbeddedWB *operator->() { return m_wb.get(); }
    TEmbeddedWB *get() { return m_wb.get(); }

    // Navigates and waits for the next document-complete event.
    bool Load(const std::string &address, int timeoutMs = 20000);
    bool WaitForComplete(size_t count, int timeoutMs = 20000);
    bool WaitForTitle(const std::string &title, int timeoutMs = 20000);
    // Runs script in the page and returns its value (invalid on timeout).
    QVariant Js(const QString &script, int timeoutMs = 10000);
    // The widget that takes the page's input.
    QWidget *Input() const;
    // Makes the browser's window active and the page focused, so that
    // keys reach it.
    void Focus();

    std::vector<std::string> completed;
    // The navigate errors: address and status code, in order.
    std::vector<std::pair<std::string, int>> errors;
    std::vector<std::string> titles;
    std::vector<std::string> statuses;

private:
    std::unique_ptr<TEmbeddedWB> m_wb;
};

// Records every window that shows on screen while it watches, other than
// the browser's own, and closes it so that nothing blocks.
class WindowWatch {
public:
    explicit WindowWatch(QWidget *allowed);
    ~WindowWatch();
    std::vector<std::string> Seen() const { return m_seen; }

private:
    void Scan();
    QWidget *m_allowed;
    QTimer m_timer;
    std::vector<std::string> m_seen;
};

// A test suite with one page server for all its tests.
class BrowserTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new PageServer; }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    static PageServer *server;
};

// Takes the addresses of one scheme that the program hands to the
// desktop (QDesktopServices::openUrl) while it lives.
class UrlHandler : public QObject {
    Q_OBJECT
public:
    explicit UrlHandler(const QString &scheme);
    ~UrlHandler() override;
    Q_INVOKABLE void Open(const QUrl &url) { urls.push_back(url.toString().toStdString()); }
    std::vector<std::string> urls;

private:
    QString m_scheme;
};

// A page of the given body, with a title, as UTF-8 bytes.
QByteArray Page(const std::string &title, const std::string &body);

// An address on 127.0.0.1 where nothing listens.
std::string RefusedUrl();

// A tag unique in this process, for telling one test's requests apart.
std::string Tag();

// Counts pixels in image that are near white.
int WhitePixels(const QImage &image);

} // namespace browsertest

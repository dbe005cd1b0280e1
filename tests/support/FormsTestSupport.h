// What the window tests of the dialog and the preview share: a saver folder
// with its settings, a recorder for the links the desktop is asked to open,
// an answer to the next message box, and a window of "another program".
#pragma once

#include "QtTestSupport.h"
#include "SettingsFixture.h"
#include "core/CommandLine.h"
#include "core/IniFile.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QImage>
#include <QMessageBox>
#include <QObject>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

struct _XDisplay; // Xlib's Display

namespace formstest {

// A saver folder as in the unit tests, with the preview's parent cleared.
class FormsTest : public SaverFolderTest {
protected:
    void SetUp() override
    {
        SaverFolderTest::SetUp();
        ParentWindow = 0;
    }

    void TearDown() override
    {
        ParentWindow = 0;
        SaverFolderTest::TearDown();
    }

    // Writes the builder's configuration file with a "Site" value beside its
    // "Folder" (none for nullptr); read by the next Load.
    void SetMakerSite(const char *site)
    {
        testsupport::WriteFile(folder / "xdg/Orlenta/VantixPro.conf",
                               "[Builder]\nFolder=" + builder() + "\n" + (site ? std::string("Site=") + site + "\n" : ""));
    }

    // A key of the settings file as it is on disk now; "<absent>" when missing.
    std::string Key(const std::string &key, const std::string &section = "Set") const
    {
        return ini::IniFile(settingsPath()).ReadString(section, key, "<absent>");
    }
};

// Stands in for the desktop's programs: every link handed to
// QDesktopServices::openUrl, for the schemes a link might carry, arrives here
// instead of starting a browser, a mail program or any other handler.
class LinkRecorder : public QObject {
    Q_OBJECT

public:
    LinkRecorder()
    {
        for (const char *scheme : kSchemes)
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    ~LinkRecorder() override
    {
        for (const char *scheme : kSchemes)
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }

    std::vector<std::string> opened;

public slots:
    void open(const QUrl &url) { opened.push_back(url.toString().toStdString()); }

private:
    static constexpr const char *kSchemes[] = {"http", "https", "mailto", "file", "ftp", "javascript",
                                               "data", "smb", "vbscript", "c"};
};

// The maker's site as the builder's configuration may give it, and what the
// "Powered by" link then shows and opens (nothing: plain text).
struct MakerSiteCase {
    const char *name;
    const char *site; // nullptr: no "Site" key
    const char *shown;
    const char *opened;
};

inline const MakerSiteCase kMakerSiteCases[] = {
    {"NoSite", nullptr, "www.vantix.example", ""},
    {"EmptySite", "", "www.vantix.example", ""},
    {"HostName", "www.maker.example", "www.maker.example", "http://www.maker.example"},
    {"Address", " https://maker.example/savers/ ", "maker.example", "https://maker.example/savers/"},
    {"Script", "javascript:alert(1)", "www.vantix.example", ""},
    {"FileAddress", "file:///etc/passwd", "www.vantix.example", ""},
    {"Program", "/usr/bin/xterm", "www.vantix.example", ""},
};

inline void PrintTo(const MakerSiteCase &maker, std::ostream *out)
{
    *out << maker.name;
}

inline std::string MakerSiteCaseName(const ::testing::TestParamInfo<MakerSiteCase> &info)
{
    return info.param.name;
}

// Watches for the next message box; when one opens, keeps its text and
// presses its OK button.
class MessageBoxAnswer : public QObject {
public:
    MessageBoxAnswer()
    {
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            m_timer.stop();
            seen = true;
            text = box->text() + QStringLiteral("\n") + box->informativeText();
            title = box->windowTitle();
            if (QAbstractButton *ok = box->button(QMessageBox::Ok))
                ok->click();
            else
                box->accept();
        });
        m_timer.start(30);
    }

    bool seen = false;
    QString text;
    QString title;

private:
    QTimer m_timer;
};

// A plain X11 window made over a connection of its own, as another program
// would make it: Qt knows nothing of it.
class ForeignParent {
public:
    ForeignParent(int width, int height);
    ~ForeignParent();
    ForeignParent(const ForeignParent &) = delete;
    ForeignParent &operator=(const ForeignParent &) = delete;

    uint32_t id() const { return static_cast<uint32_t>(m_window); }

    void Resize(int width, int height);
    void Destroy();

    // What the server says of a window: its parent, its place in the parent
    // and size, whether it is viewable, the atoms of its _NET_WM_STATE.
    uint32_t ParentOf(uint32_t window) const;
    QRect GeometryOf(uint32_t window) const;
    bool IsShown(uint32_t window) const;
    std::vector<std::string> NetWmState(uint32_t window) const;

private:
    struct ::_XDisplay *m_display;
    unsigned long m_window = 0;
};

// Where the test run keeps its screenshots.
inline QString ScreenshotPath(const QString &name)
{
    QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
    return QStringLiteral(SCREENSHOT_DIR "/") + name;
}

// The number of bands of rows of image that hold a light pixel: the lines of
// light text on a dark ground.
inline int LightTextLines(const QImage &image)
{
    int lines = 0;
    bool inLine = false;
    for (int y = 0; y < image.height(); ++y) {
        bool found = false;
        for (int x = 0; x < image.width() && !found; ++x)
            found = image.pixelColor(x, y).lightness() > 160;
        if (found && !inLine)
            ++lines;
        inLine = found;
    }
    return lines;
}

} // namespace formstest

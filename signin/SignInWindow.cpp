#include "signin/SignInWindow.h"

#include "browser/EmbeddedWB.h"
#include "core/PageZoom.h"
#include "signin/logic/SignInRules.h"
#include "store/SaverStore.h"
#include "util/AtomicFile.h"

#include <QAction>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

namespace {

// A window of an ordinary size: 1024 x 768, or less on a smaller screen.
QSize NormalSize(const QWidget *window)
{
    QSize size(1024, 768);
    if (const QScreen *screen = window->screen())
        size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
    return size;
}

} // namespace

TSignInWindow::TSignInWindow(TSaverStore &store, const std::string &saverName, std::vector<std::string> pages,
                             std::string zoomsPath, QWidget *parent)
    : QMainWindow(parent)
    , m_store(store)
    , m_saverName(QString::fromStdString(saverName))
    , m_pages(std::move(pages))
    , m_zoomsPath(std::move(zoomsPath))
    , m_browserPlace(new QWidget(this))
    , m_browserLayout(new QVBoxLayout(m_browserPlace))
    , m_address(new QLineEdit(this))
    , m_zoomReset(new QToolButton(this))
    , m_pageList(new QComboBox(this))
{
    setObjectName("SignInWindow");
    setWindowTitle(QString::fromUtf8("Sign in \u2013 ") + m_saverName);

    auto *bar = addToolBar("Navigation");
    bar->setObjectName("navigation");
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_back = bar->addAction(style()->standardIcon(QStyle::SP_ArrowBack), "Back", this, [this] { m_browser->GoBack(); });
    m_back->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Left));
    m_forward = bar->addAction(style()->standardIcon(QStyle::SP_ArrowForward), "Forward", this,
                               [this] { m_browser->GoForward(); });
    m_forward->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Right));
    QAction *reload = bar->addAction(style()->standardIcon(QStyle::SP_BrowserReload), "Reload", this,
                                     [this] { m_browser->Refresh(); });
    reload->setShortcuts({QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_R)});

    m_address->setObjectName("address");
    m_address->setAccessibleName("Address");
    m_address->setPlaceholderText("Address (a host alone gets https://)");
    m_address->setClearButtonEnabled(true);
    connect(m_address, &QLineEdit::returnPressed, this, &TSignInWindow::AddressEntered);
    bar->addWidget(m_address);
    auto *focusAddress = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_L), this);
    connect(focusAddress, &QShortcut::activated, this, [this] {
        m_address->setFocus();
        m_address->selectAll();
    });

    // The zoom: the buttons, and the keys every browser has for it.
    QAction *zoomOut = bar->addAction("\u2212", this, [this] { ChangeZoom(ZoomOutStep(m_browser->ZoomPercent())); });
    zoomOut->setObjectName("zoomOut");
    zoomOut->setToolTip("Zoom out (Ctrl+minus)");
    zoomOut->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus));
    m_zoomReset->setObjectName("zoomReset");
    m_zoomReset->setToolTip("The page's own size (Ctrl+0)");
    m_zoomReset->setAutoRaise(true);
    connect(m_zoomReset, &QToolButton::clicked, this, [this] { ChangeZoom(kZoomNormal); });
    bar->addWidget(m_zoomReset);
    QAction *zoomIn = bar->addAction("+", this, [this] { ChangeZoom(ZoomInStep(m_browser->ZoomPercent())); });
    zoomIn->setObjectName("zoomIn");
    zoomIn->setToolTip("Zoom in (Ctrl+plus)");
    // Each key once: an action given one key twice takes it for ambiguous.
    zoomIn->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    auto *zoomNormal = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_0), this);
    connect(zoomNormal, &QShortcut::activated, this, [this] { ChangeZoom(kZoomNormal); });

    m_pageList->setObjectName("pages");
    m_pageList->setAccessibleName("Pages of this saver");
    m_pageList->setPlaceholderText("Pages of this saver");
    m_pageList->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_pageList->setMinimumContentsLength(24);
    for (const std::string &page : m_pages)
        m_pageList->addItem(QString::fromStdString(page));
    m_pageList->setCurrentIndex(-1);
    m_pageList->setEnabled(!m_pages.empty());
    connect(m_pageList, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        if (index >= 0 && index < static_cast<int>(m_pages.size()))
            Navigate(m_pages[index]);
    });
    bar->addWidget(m_pageList);

    auto *forget = new QPushButton("&Forget this saver's sign-ins", this);
    forget->setObjectName("forget");
    forget->setAccessibleName("Forget this saver's sign-ins");
    connect(forget, &QPushButton::clicked, this, &TSignInWindow::Forget);
    bar->addWidget(forget);

    m_browserLayout->setContentsMargins(0, 0, 0, 0);
    setCentralWidget(m_browserPlace);
    statusBar()->setObjectName("status");
    MakeBrowser();
    resize(NormalSize(this));
}

TSignInWindow::~TSignInWindow()
{
    // The browser, and with it its profile, goes first: what the pages
    // keep is written out while the store is still held.
    delete m_browser;
    m_browser = nullptr;
}

void TSignInWindow::MakeBrowser()
{
    // Exactly the profile of the show's first screen: the same storage and
    // cache, every cookie kept.
    m_browser = new TEmbeddedWB(m_browserPlace, TBrowserStorage{m_store.DataFolder(0), true, m_store.CacheFolder(0),
                                                                TSaverStore::kCacheBytes});
    // Not silent: a sign-in page's own alerts and questions reach the user.
    // Downloads, permissions, full screen and the local pages' wall are as
    // in the show: the browser host keeps them so whatever the flags.
    m_browser->SetUserInterfaceOptions({TUserInterfaceOption::NO3DBORDER});
    m_browserLayout->addWidget(m_browser);
    m_browser->OnNewWindow2 = [this](TEmbeddedWB *, const std::string &url, bool &Cancel) {
        // No window of its own, none for the desktop's browser: a link that
        // asks for a new window opens here, as long as it is a web address.
        Cancel = true;
        if (signin::FollowsNewWindow(url))
            QTimer::singleShot(0, this, [this, url] { Navigate(url); });
    };
    m_browser->OnLocationChange = [this](TEmbeddedWB *, const std::string &url) { LocationChanged(url); };
    m_browser->OnDocumentComplete = [this](TEmbeddedWB *, const std::string &) { UpdateHistoryButtons(); };
    m_browser->OnStatusTextChange = [this](TEmbeddedWB *, const std::string &text) {
        statusBar()->showMessage(QString::fromStdString(text));
    };
    m_browser->show();
    ShowZoom();
    UpdateHistoryButtons();
}

void TSignInWindow::Navigate(const std::string &address)
{
    m_address->setText(QString::fromStdString(address));
    m_browser->Navigate(address);
    m_browser->setFocus();
}

void TSignInWindow::AddressEntered()
{
    const std::string address = signin::TypedAddress(m_address->text().toStdString());
    if (!address.empty())
        Navigate(address);
}

void TSignInWindow::LocationChanged(const std::string &address)
{
    if (!m_address->hasFocus() || m_address->text().isEmpty())
        m_address->setText(QString::fromStdString(address));
    // A page comes at its kept zoom, before it paints.
    const int percent = signin::IsPageAddress(address) && !m_zoomsPath.empty()
                            ? TPageZooms::Read(m_zoomsPath).PercentFor(address)
                            : m_browser->ZoomPercent();
    m_browser->SetZoomPercent(percent);
    ShowZoom();
    UpdateHistoryButtons();
}

void TSignInWindow::UpdateHistoryButtons()
{
    m_back->setEnabled(m_browser->CanGoBack());
    m_forward->setEnabled(m_browser->CanGoForward());
}

void TSignInWindow::ChangeZoom(int percent)
{
    m_browser->SetZoomPercent(percent);
    ShowZoom();
    const std::string address = m_browser->LocationURL();
    if (m_zoomsPath.empty() || !signin::IsPageAddress(address))
        return;
    // Kept at once, for the show: each change read over what is there, so
    // that another window's zooms stay.
    try {
        TPageZooms zooms = TPageZooms::Read(m_zoomsPath);
        zooms.Set(address, percent);
        zooms.Write(m_zoomsPath);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "websaver: the zoom is not kept: %s\n", error.what());
        statusBar()->showMessage(QString::fromStdString(std::string("The zoom is not kept: ") + error.what()));
    }
}

void TSignInWindow::ShowZoom()
{
    m_zoomReset->setText(QString::number(m_browser->ZoomPercent()) + QStringLiteral(" %"));
}

void TSignInWindow::Forget()
{
    QMessageBox ask(QMessageBox::Question, "Forget this saver's sign-ins?",
                    "Every sign-in, cookie and page's stored data of " + m_saverName
                        + " goes, here and in its shows; other savers and your browsers keep theirs. "
                          "Pages that need a sign-in ask for it again.",
                    QMessageBox::Yes | QMessageBox::No, this);
    ask.setObjectName("forgetQuestion");
    ask.setDefaultButton(QMessageBox::No);
    ask.button(QMessageBox::Yes)->setText("&Forget");
    ask.button(QMessageBox::No)->setText("&Keep");
    if (ask.exec() != QMessageBox::Yes)
        return;
    const std::string address = m_browser->LocationURL();
    // The browser lets go of the store's files before they are removed.
    delete m_browser;
    m_browser = nullptr;
    std::string error;
    const bool forgotten = m_store.Forget(error);
    MakeBrowser();
    if (!forgotten) {
        std::fprintf(stderr, "websaver: not everything was forgotten: %s\n", error.c_str());
        QMessageBox::warning(this, "Not done", QString::fromStdString("Not everything was forgotten: " + error));
    } else {
        statusBar()->showMessage("Forgotten: this saver's pages start signed out.");
    }
    Navigate(signin::IsPageAddress(address) ? address : std::string());
}

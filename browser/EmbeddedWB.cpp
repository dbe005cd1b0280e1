#include "EmbeddedWB.h"

#include "LocalPageScheme.h"
#include "WebEngineStartup.h"
#include "browser/logic/RequestRules.h"
#include "util/ErrorReport.h"

#include <QApplication>
#include <QAuthenticator>
#include <QChildEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineCertificateError>
#include <QWebEngineClientCertificateSelection>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <QtWebEngineCoreVersion>

// The engine asks for permissions as QWebEnginePermission from Qt 6.8 on, as
// features before; it asks for host quota only before 6.5.
#if QTWEBENGINECORE_VERSION >= QT_VERSION_CHECK(6, 8, 0)
#include <QWebEnginePermission>
#endif
#if QTWEBENGINECORE_VERSION < QT_VERSION_CHECK(6, 5, 0)
#include <QWebEngineQuotaRequest>
#endif

#include <algorithm>
#include <climits>
#include <mutex>
#include <cstdlib>

namespace {

// The width of the sunken border drawn without NO3DBORDER.
constexpr int kBorderWidth = 2;

bool Has(const TDownloadControlOptions &options, TDownloadControlOption option)
{
    return options.count(option) != 0;
}

bool Has(const TUserInterfaceOptions &options, TUserInterfaceOption option)
{
    return options.count(option) != 0;
}

// How long the renderer's answer to the probe may take before it counts as
// hung.
constexpr int kProbeAnswerMs = 2000;

} // namespace

// Refuses requests as the request rules say, by resource type, address and
// flags. The engine asks it about the requests of the profile's pages, main
// pages included (not about every worker's: the walls against those are
// the engine's own, the scheme local pages come from and the network
// layer); the flags are set from the user-interface thread and may be
// changed at any time, hence the lock.
class TEmbeddedWB::Interceptor : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void SetFlags(const browser::TRequestFlags &flags)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_flags = flags;
    }

    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        const std::string address = info.requestUrl().toString(QUrl::FullyEncoded).toStdString();
        std::lock_guard<std::mutex> lock(m_mutex);
        if (browser::RefuseRequest(KindOf(info.resourceType()), address, m_flags))
            info.block(true);
    }

private:
    static browser::TRequestKind KindOf(QWebEngineUrlRequestInfo::ResourceType type)
    {
        using Q = QWebEngineUrlRequestInfo;
        using K = browser::TRequestKind;
        switch (type) {
        case Q::ResourceTypeMainFrame:
        case Q::ResourceTypeNavigationPreloadMainFrame:
            return K::MainFrame;
        case Q::ResourceTypeSubFrame:
        case Q::ResourceTypeNavigationPreloadSubFrame:
            return K::SubFrame;
        case Q::ResourceTypeImage:
        case Q::ResourceTypeFavicon:
            return K::Image;
        case Q::ResourceTypeMedia:
            return K::Media;
        case Q::ResourceTypeObject:
        case Q::ResourceTypePluginResource:
            return K::PlugIn;
        case Q::ResourceTypeServiceWorker:
            return K::ServiceWorker;
        default:
            return K::Other;
        }
    }

    std::mutex m_mutex;
    browser::TRequestFlags m_flags;
};

// A page that answers the engine's questions itself when silent: no dialog,
// no file picker, no window of its own.
class TEmbeddedWB::Page : public QWebEnginePage {
public:
    Page(QWebEngineProfile *profile, QObject *parent)
        : QWebEnginePage(profile, parent)
    {
        // Nothing in the program ever grants a page a permission (the show
        // has no one to ask, the sign-in window keeps to what the show
        // allows): every request is denied at once, silent or not, rather
        // than left unanswered.
#if QTWEBENGINECORE_VERSION >= QT_VERSION_CHECK(6, 8, 0)
        connect(this, &QWebEnginePage::permissionRequested, this,
                [](QWebEnginePermission permission) { permission.deny(); });
#else
        connect(this, &QWebEnginePage::featurePermissionRequested, this,
                [this](const QUrl &origin, QWebEnginePage::Feature feature) {
                    setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
                });
#endif
        connect(this, &QWebEnginePage::certificateError, this, [](const QWebEngineCertificateError &error) {
            auto refused = error;
            refused.rejectCertificate();
        });
        // A null authenticator cancels the login.
        connect(this, &QWebEnginePage::authenticationRequired, this,
                [](const QUrl &, QAuthenticator *authenticator) { *authenticator = QAuthenticator(); });
        connect(this, &QWebEnginePage::proxyAuthenticationRequired, this,
                [](const QUrl &, QAuthenticator *authenticator, const QString &) { *authenticator = QAuthenticator(); });
        connect(this, &QWebEnginePage::selectClientCertificate, this,
                [](QWebEngineClientCertificateSelection selection) { selection.selectNone(); });
        connect(this, &QWebEnginePage::fullScreenRequested, this,
                [](QWebEngineFullScreenRequest request) { request.reject(); });
#if QTWEBENGINECORE_VERSION < QT_VERSION_CHECK(6, 5, 0)
        connect(this, &QWebEnginePage::quotaRequested, this, [](QWebEngineQuotaRequest request) { request.reject(); });
#endif
        connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
                [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
        connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
                [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
    }

    bool silent = false;

protected:
    // Every new window is decided in newWindowRequested, with its address;
    // none opens inside the saver.
    QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }

    void javaScriptAlert(const QUrl &origin, const QString &message) override
    {
        if (!silent)
            QWebEnginePage::javaScriptAlert(origin, message);
    }

    bool javaScriptConfirm(const QUrl &origin, const QString &message) override
    {
        if (!silent)
            return QWebEnginePage::javaScriptConfirm(origin, message);
        // The engine asks this too when a page would keep the user from
        // leaving it; the show must always be able to go on.
        static const QString leaving = QCoreApplication::translate(
            "QWebEnginePage", "Are you sure you want to leave this page? Changes that you made may not be saved.");
        return message == leaving;
    }

    bool javaScriptPrompt(const QUrl &origin, const QString &message, const QString &defaultValue,
                          QString *result) override
    {
        if (!silent)
            return QWebEnginePage::javaScriptPrompt(origin, message, defaultValue, result);
        return false;
    }

    QStringList chooseFiles(FileSelectionMode mode, const QStringList &oldFiles,
                            const QStringList &acceptedMimeTypes) override
    {
        if (!silent)
            return QWebEnginePage::chooseFiles(mode, oldFiles, acceptedMimeTypes);
        return {};
    }

    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int, const QString &) override
    {
        // Pages' console output is no business of the saver's.
    }
};

namespace {

// The engine writes a named profile's first settings file into the
// application's data folder (named after the program, so after the saver)
// before a storage folder can be given to it. While the profile is made,
// the application's names make that data folder the storage folder itself,
// so that nothing of the pages is left outside it.
class DataFolderWhileMade {
public:
    explicit DataFolderWhileMade(const QString &storageFolder)
        : m_organization(QCoreApplication::organizationName()), m_application(QCoreApplication::applicationName())
    {
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        const QString relative = data.isEmpty() ? QString() : QDir(data).relativeFilePath(storageFolder);
        if (relative.isEmpty() || relative.startsWith(QLatin1String("..")) || QDir::isAbsolutePath(relative))
            return;
        // The engine takes the application's name (which names its sound in
        // the desktop's mixer) when it starts: started first, with the
        // default profile, which keeps nothing on disk.
        QWebEngineProfile::defaultProfile();
        m_changed = true;
        QCoreApplication::setOrganizationName(QString());
        QCoreApplication::setApplicationName(relative);
    }
    ~DataFolderWhileMade()
    {
        if (!m_changed)
            return;
        QCoreApplication::setOrganizationName(m_organization);
        QCoreApplication::setApplicationName(m_application);
    }
    DataFolderWhileMade(const DataFolderWhileMade &) = delete;
    DataFolderWhileMade &operator=(const DataFolderWhileMade &) = delete;

private:
    QString m_organization;
    QString m_application;
    bool m_changed = false;
};

} // namespace

TEmbeddedWB::TEmbeddedWB(QWidget *parent, const TBrowserStorage &storage)
    : QWidget(parent)
{
    browser::CheckEngineCanStart();
    browser::PrepareEngine();

    m_downloadOptions = {TDownloadControlOption::DLCTL_DLIMAGES, TDownloadControlOption::DLCTL_VIDEOS,
                         TDownloadControlOption::DLCTL_BGSOUNDS};

    // Black everywhere, so that nothing flashes white before a page paints.
    QPalette black = palette();
    for (auto role : {QPalette::Window, QPalette::Base})
        black.setColor(role, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);

    // Its own profile. What pages store on purpose (local storage,
    // databases) stays in the storage's data folder where there is one, so
    // that a page finds it next time; cookies and the cache stay on disk
    // only where the storage says so.
    const QString &storageFolder = storage.dataFolder;
    if (storageFolder.isEmpty()) {
        m_profile = new QWebEngineProfile(this);
    } else {
        // One profile a storage folder: browsers side by side, one a
        // screen, each keep their own.
        const QString folderName = QFileInfo(storageFolder).fileName();
        {
            const DataFolderWhileMade here(storageFolder);
            m_profile = new QWebEngineProfile(folderName == QLatin1String("pages")
                                                  ? QStringLiteral("websaver")
                                                  : QStringLiteral("websaver-") + folderName,
                                              this);
        }
        m_profile->setPersistentStoragePath(storageFolder);
    }
    if (storage.cacheFolder.isEmpty()) {
        m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    } else {
        m_profile->setCachePath(storage.cacheFolder);
        m_profile->setHttpCacheMaximumSize(static_cast<int>(std::min<qint64>(storage.cacheBytes, INT_MAX)));
        m_profile->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
    }
    m_profile->setPersistentCookiesPolicy(storage.keepCookies && !storageFolder.isEmpty()
                                              ? QWebEngineProfile::ForcePersistentCookies
                                              : QWebEngineProfile::NoPersistentCookies);
    m_profile->setSpellCheckEnabled(false);
#if QTWEBENGINECORE_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    // Answers to permission requests last as long as the profile, as they
    // always have, and are never written beside the pages' storage.
    m_profile->setPersistentPermissionsPolicy(QWebEngineProfile::PersistentPermissionsPolicy::StoreInMemory);
#endif
    m_interceptor = new Interceptor(m_profile);
    m_profile->setUrlRequestInterceptor(m_interceptor);
    m_localPages = browser::LocalPageScheme::InstallOn(m_profile);
    // A screen saver saves no files.
    connect(m_profile, &QWebEngineProfile::downloadRequested, this,
            [](QWebEngineDownloadRequest *download) { download->cancel(); });

    m_view = new QWebEngineView(this);
    m_view->setPalette(black);
    m_view->setAutoFillBackground(true);
    m_view->installEventFilter(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(kBorderWidth, kBorderWidth, kBorderWidth, kBorderWidth);
    layout->setSpacing(0);
    layout->addWidget(m_view);

    CreatePage();
}

bool TEmbeddedWB::CanStart()
{
    try {
        browser::CheckEngineCanStart();
        return true;
    } catch (const TEmbeddedWBError &) {
        return false;
    }
}

void TEmbeddedWB::KeepEngineOffline()
{
    browser::KeepEngineOffline();
}

TEmbeddedWB::~TEmbeddedWB()
{
    ForgetProbe();
    // Pages go before their profile, and the view never makes a page of
    // its own in between.
    if (m_page) {
        disconnect(m_page, nullptr, this, nullptr);
        delete m_page;
        m_page = nullptr;
    }
    delete m_view;
    m_view = nullptr;
    m_profile->setUrlRequestInterceptor(nullptr);
    delete m_profile;
    m_profile = nullptr;
}

void TEmbeddedWB::CreatePage()
{
    ForgetProbe();
    if (m_page) {
        disconnect(m_page, nullptr, this, nullptr);
        // The old page and its renderer go first; the view forgets it.
        delete m_page;
        m_page = nullptr;
    }
    m_page = new Page(m_profile, this);
    m_page->setBackgroundColor(Qt::black);
    m_page->setZoomFactor(m_zoomPercent / 100.0);
    m_pageNavigations = 0;
    m_loadUnfinished = false;
    ++m_pagesCreated;
    ApplySettings();

    connect(m_page, &QWebEnginePage::loadingChanged, this, &TEmbeddedWB::PageLoadingChanged);
    connect(m_page, &QWebEnginePage::titleChanged, this, [this](const QString &title) {
        if (OnTitleChange)
            util::RunGuarded("browser title", [&] { OnTitleChange(this, title.toStdString()); });
    });
    connect(m_page, &QWebEnginePage::urlChanged, this, [this](const QUrl &) {
        if (OnLocationChange)
            util::RunGuarded("browser location change", [&] { OnLocationChange(this, LocationURL()); });
    });
    connect(m_page, &QWebEnginePage::linkHovered, this, [this](const QString &url) {
        if (OnStatusTextChange)
            util::RunGuarded("browser status text", [&] { OnStatusTextChange(this, url.toStdString()); });
    });
    connect(m_page, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest &request) {
        const QUrl url = request.requestedUrl();
        bool cancel = false;
        if (OnNewWindow2) {
            // A handler that fails has decided nothing: nothing opens.
            util::RunGuarded("browser new window", [&] {
                cancel = true;
                bool answer = false;
                OnNewWindow2(this, url.toString().toStdString(), answer);
                cancel = answer;
            });
        }
        // Not opened here either way; a window let through goes to the
        // desktop's browser, only when it is a web address that the user's
        // own input asked for, and once a page: a page's script alone could
        // start the desktop's browser without end.
        if (browser::MayOpenNewWindow(cancel, url.toString(QUrl::FullyEncoded).toStdString(),
                                       request.isUserInitiated(), m_windowsOpened, IsOffline())) {
            ++m_windowsOpened;
            QDesktopServices::openUrl(url);
        }
    });
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus, int) { RenderProcessGone(); });

    m_view->setPage(m_page);
}

bool TEmbeddedWB::RendererMayHang() const
{
    // Only a script can keep a renderer from answering, and a page that has
    // loaded nothing yet has run none.
    return m_pageNavigations > 0 && m_page->settings()->testAttribute(QWebEngineSettings::JavascriptEnabled);
}

void TEmbeddedWB::ProbeRenderer()
{
    m_awaitingAnswer = true;
    const int generation = m_probeGeneration;
    QPointer<TEmbeddedWB> self(this);
    m_page->runJavaScript(QStringLiteral("0"), QWebEngineScript::ApplicationWorld,
                          [self, generation](const QVariant &) {
                              if (self && self->m_probeGeneration == generation)
                                  self->ProbeAnswered();
                          });
    QTimer::singleShot(kProbeAnswerMs, this, [this, generation] {
        if (m_awaitingAnswer && m_probeGeneration == generation)
            ReplacePageSoon();
    });
}

void TEmbeddedWB::ProbeAnswered()
{
    if (!m_awaitingAnswer)
        return;
    // The renderer answers: the next page may use it.
    m_awaitingAnswer = false;
    ++m_probeGeneration;
    const QUrl url = m_pendingUrl;
    m_pendingUrl.clear();
    Load(url);
}

void TEmbeddedWB::ForgetProbe()
{
    // The page goes: its answer no longer counts.
    m_awaitingAnswer = false;
    ++m_probeGeneration;
}

void TEmbeddedWB::ApplySettings()
{
    const auto &download = m_downloadOptions;
    const bool silent = Has(download, TDownloadControlOption::DLCTL_SILENT);
    const bool images = Has(download, TDownloadControlOption::DLCTL_DLIMAGES);
    const bool videos = Has(download, TDownloadControlOption::DLCTL_VIDEOS);
    const bool noJava = Has(download, TDownloadControlOption::DLCTL_NO_JAVA);
    const bool noPluginObjects = Has(download, TDownloadControlOption::DLCTL_NO_DLACTIVEXCTLS);
    const bool offline = IsOffline();

    browser::TRequestFlags flags;
    flags.blockImages = !images;
    flags.blockVideos = !videos;
    flags.blockJava = noJava;
    flags.blockObjects = noPluginObjects;
    flags.offline = offline;
    m_interceptor->SetFlags(flags);

    if (!m_page)
        return;
    m_page->silent = silent;
    QWebEngineSettings *settings = m_page->settings();
    settings->setAttribute(QWebEngineSettings::AutoLoadImages, images);
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled,
                           !Has(download, TDownloadControlOption::DLCTL_NO_SCRIPTS));
    settings->setAttribute(QWebEngineSettings::PluginsEnabled,
                           !Has(download, TDownloadControlOption::DLCTL_NO_RUNACTIVEXCTLS));
    settings->setAttribute(QWebEngineSettings::ShowScrollBars,
                           !Has(m_userInterfaceOptions, TUserInterfaceOption::SCROLL_NO));
    settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, !silent);
    settings->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, !silent);
    // No page reads a file by its file address: local pages come through
    // the saver's own scheme, which may show web images and call web
    // services like any web page (offline still keeps them off the network).
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    // No icons are shown anywhere, so none are fetched.
    settings->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    settings->setAttribute(QWebEngineSettings::TouchIconsEnabled, false);
    // A page never starts another program through an address of an
    // unknown scheme.
    settings->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
    // Sounds and films start by themselves, as a show's pages expect (the
    // engine waits for a click by default); with neither allowed, nothing
    // starts without one.
    const bool sounds = Has(download, TDownloadControlOption::DLCTL_BGSOUNDS);
    settings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, !sounds && !videos);
    m_page->setAudioMuted(!sounds);
    m_view->setContextMenuPolicy(silent ? Qt::NoContextMenu : Qt::DefaultContextMenu);
}

void TEmbeddedWB::SetDownloadOptions(const TDownloadControlOptions &options)
{
    m_downloadOptions = options;
    ApplySettings();
}

void TEmbeddedWB::SetUserInterfaceOptions(const TUserInterfaceOptions &options)
{
    m_userInterfaceOptions = options;
    const int border = Has(options, TUserInterfaceOption::NO3DBORDER) ? 0 : kBorderWidth;
    layout()->setContentsMargins(border, border, border, border);
    ApplySettings();
    update();
}

bool TEmbeddedWB::IsOffline() const
{
    return m_offline || Has(m_downloadOptions, TDownloadControlOption::DLCTL_FORCEOFFLINE)
           || Has(m_downloadOptions, TDownloadControlOption::DLCTL_OFFLINE);
}

void TEmbeddedWB::SetOffline(bool offline)
{
    m_offline = offline;
    ApplySettings();
}

void TEmbeddedWB::Navigate(const std::string &address)
{
    ++m_navigations;
    m_windowsOpened = 0;
    const QString text = QString::fromStdString(address);
    QUrl url;
    if (text.isEmpty())
        url = QUrl(QStringLiteral("about:blank"));
    else if (text.contains(QLatin1String("://")))
        url = QUrl(text);
    else
        url = QUrl::fromLocalFile(QFileInfo(text).absoluteFilePath());

    // What a local page may read is the page's being shown: the next page
    // takes it away, and only a local page gets its own.
    m_localPages->ShowNoLocalPage();
    if (!browser::MayNavigate(url.toString(QUrl::FullyEncoded).toStdString())) {
        // "javascript:" would run inside the page on screen, other schemes
        // start other programs: skipped like a page that does not load.
        url = QUrl(QStringLiteral("about:blank"));
    } else if (url.isLocalFile()) {
        // Shown under the saver's scheme, which serves the page's own
        // folder; its query and fragment stay the page's.
        QUrl local = m_localPages->Show(url.toLocalFile());
        local.setQuery(url.query(QUrl::FullyEncoded), QUrl::StrictMode);
        local.setFragment(url.fragment(QUrl::FullyEncoded), QUrl::StrictMode);
        url = local;
    }

    // A page that has served its share gets a fresh one, with a fresh
    // renderer: memory stays bounded however long the show runs. So does a
    // page whose load was left unfinished or whose renderer stopped
    // answering: a script that never returns would hold up every later
    // page of its site, which shares its renderer.
    if (!m_replacePending && !m_awaitingAnswer && (m_pageNavigations >= NavigationsPerPage || m_loadUnfinished))
        ReplacePageSoon();
    if (m_replacePending || m_awaitingAnswer) {
        m_pendingUrl = url;
        return;
    }
    if (RendererMayHang()) {
        // The renderer is asked whether it still answers now, when the
        // answer matters, rather than all along: a page that just shows
        // then wakes nothing. The page waits for the answer, and gets a
        // fresh renderer when none comes in time.
        m_pendingUrl = url;
        ProbeRenderer();
        return;
    }
    Load(url);
}

void TEmbeddedWB::Load(const QUrl &url)
{
    ++m_pageNavigations;
    m_loadUnfinished = true;
    m_page->load(url);
}

void TEmbeddedWB::ReplacePageSoon()
{
    if (m_replacePending)
        return;
    m_replacePending = true;
    // Nothing of the old page reaches the events from now on.
    disconnect(m_page, nullptr, this, nullptr);
    ForgetProbe();
    // Not at once: this may run inside one of the old page's own signals.
    QTimer::singleShot(0, this, [this] {
        m_replacePending = false;
        CreatePage();
        if (!m_pendingUrl.isEmpty()) {
            const QUrl url = m_pendingUrl;
            m_pendingUrl.clear();
            Load(url);
        }
    });
}

void TEmbeddedWB::RenderProcessGone()
{
    // A crashed or killed renderer: a fresh black page now, and the next
    // navigation loads as usual.
    ReplacePageSoon();
}

void TEmbeddedWB::PageLoadingChanged(const QWebEngineLoadingInfo &info)
{
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        m_loadStartedAt = m_navigations;
        return;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        // A load stopped by its page has ended; one that the next navigation
        // took the place of has not, and reporting it would end the next
        // page's loading time early.
        if (m_loadStartedAt != m_navigations)
            return;
        break;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
    case QWebEngineLoadingInfo::LoadFailedStatus:
        break;
    }
    m_loadUnfinished = false;
    // A load cut short by the next navigation or by Stop (net::ERR_ABORTED)
    // is no error.
    const bool aborted = info.errorDomain() != QWebEngineLoadingInfo::HttpStatusCodeDomain && info.errorCode() == -3;
    if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus && !aborted && OnNavigateError) {
        const std::string url = m_localPages->FileAddressOf(info.url()).toString().toStdString();
        util::RunGuarded("browser navigate error", [&] { OnNavigateError(this, url, info.errorCode()); });
    }
    if (OnDocumentComplete) {
        const std::string url = m_localPages->FileAddressOf(info.url()).toString().toStdString();
        util::RunGuarded("browser document complete", [&] { OnDocumentComplete(this, url); });
    }
}

void TEmbeddedWB::SetZoomPercent(int percent)
{
    m_zoomPercent = percent;
    if (m_page)
        m_page->setZoomFactor(percent / 100.0);
}

void TEmbeddedWB::GoBack()
{
    if (m_page)
        m_page->triggerAction(QWebEnginePage::Back);
}

void TEmbeddedWB::GoForward()
{
    if (m_page)
        m_page->triggerAction(QWebEnginePage::Forward);
}

bool TEmbeddedWB::CanGoBack() const
{
    return m_page && m_page->history()->canGoBack();
}

bool TEmbeddedWB::CanGoForward() const
{
    return m_page && m_page->history()->canGoForward();
}

void TEmbeddedWB::Refresh()
{
    if (m_page)
        m_page->triggerAction(QWebEnginePage::Reload);
}

void TEmbeddedWB::Stop()
{
    if (m_page)
        m_page->triggerAction(QWebEnginePage::Stop);
}

void TEmbeddedWB::Unload()
{
    m_pendingUrl.clear();
    m_localPages->ShowNoLocalPage();
    // The page and its renderer go rather than navigate away: nothing of
    // it is kept for going back, and nothing of it stays to run.
    ReplacePageSoon();
}

std::string TEmbeddedWB::LocationURL() const
{
    return m_page ? m_localPages->FileAddressOf(m_page->url()).toString().toStdString() : std::string();
}

QImage TEmbeddedWB::Snapshot() const
{
    return m_view->grab().toImage();
}

void TEmbeddedWB::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    if (Has(m_userInterfaceOptions, TUserInterfaceOption::NO3DBORDER))
        return;
    // The classic sunken edge: shadow and dark shadow above and left,
    // highlight and light below and right.
    QPainter painter(this);
    const QRect outer = rect();
    const QRect inner = outer.adjusted(1, 1, -1, -1);
    auto edge = [&painter](const QRect &r, const QColor &topLeft, const QColor &bottomRight) {
        painter.setPen(topLeft);
        painter.drawLine(r.topLeft(), r.topRight());
        painter.drawLine(r.topLeft(), r.bottomLeft());
        painter.setPen(bottomRight);
        painter.drawLine(r.bottomLeft(), r.bottomRight());
        painter.drawLine(r.topRight(), r.bottomRight());
    };
    edge(outer, QColor(160, 160, 160), QColor(255, 255, 255));
    edge(inner, QColor(105, 105, 105), QColor(227, 227, 227));
}

// Marks a page's dialog whose refusal is under way.
constexpr const char *kRefusedDialog = "websaverRefused";

bool TEmbeddedWB::eventFilter(QObject *watched, QEvent *event)
{
    const bool silent = Has(m_downloadOptions, TDownloadControlOption::DLCTL_SILENT);
    // Dialogs the view makes for a page (a colour picker, a question) are
    // refused when silent. A dialog is seen as it is made, before it is
    // complete; it is watched until it is about to show.
    if (watched == m_view && event->type() == QEvent::ChildAdded) {
        QObject *child = static_cast<QChildEvent *>(event)->child();
        if (child->isWidgetType())
            child->installEventFilter(this);
    } else if (watched != m_view && (event->type() == QEvent::Polish || event->type() == QEvent::Show)) {
        auto *dialog = qobject_cast<QDialog *>(watched);
        if (dialog && silent) {
            // Never on screen and never modal, so that no window of the show
            // is ever blocked behind it; refused once the event loop runs
            // again, which a modal dialog's own loop does too. The Show
            // event comes just before the dialog is put on screen, after a
            // colour dialog has made itself visible again: set once more
            // there, never hidden from inside its own showing (which would
            // leave it counted as a modal window for good).
            dialog->setAttribute(Qt::WA_DontShowOnScreen);
            dialog->setWindowModality(Qt::NonModal);
            if (!dialog->property(kRefusedDialog).toBool()) {
                dialog->setProperty(kRefusedDialog, true);
                QTimer::singleShot(0, dialog, [dialog] { dialog->reject(); });
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

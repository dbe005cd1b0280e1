// The browser host of the show: a Qt WebEngine view with the operations,
// option sets and events the show needs. Every option has a real effect in
// the engine (see the README for the flags that can only be approximated).
//
// Silent: with DLCTL_SILENT set, a page's alerts, confirms, prompts, file
// pickers, certificate and login prompts and permission requests never
// appear; they are answered "no" at once. The page background is black
// until a page paints, so changing pages never flashes white.
#pragma once

#include <QUrl>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

class QWebEngineLoadingInfo;
class QWebEngineProfile;
class QImage;
class QWebEngineView;

namespace browser {
class LocalPageScheme;
}

// The engine cannot start here (its helper process is missing, say): what()
// says what failed, Remedy what the user can do about it.
class TEmbeddedWBError : public std::runtime_error {
public:
    explicit TEmbeddedWBError(const std::string &what, std::string remedy = std::string())
        : std::runtime_error(what)
        , Remedy(std::move(remedy))
    {
    }
    std::string Remedy;
};

// Download-control flags, named after the browser host's flags.
enum class TDownloadControlOption {
    DLCTL_DLIMAGES,          // load images
    DLCTL_VIDEOS,            // load and play videos
    DLCTL_BGSOUNDS,          // let pages make sound (off: page audio muted)
    DLCTL_NO_SCRIPTS,        // run no scripts
    DLCTL_NO_JAVA,           // no Java applets (objects of Java type are blocked)
    DLCTL_NO_RUNACTIVEXCTLS, // run no plug-ins
    DLCTL_NO_DLACTIVEXCTLS,  // download no plug-in objects
    DLCTL_FORCEOFFLINE,      // no network: local files only
    DLCTL_OFFLINE,           // as DLCTL_FORCEOFFLINE
    DLCTL_SILENT,            // the browser shows no user interface of its own
};
using TDownloadControlOptions = std::set<TDownloadControlOption>;

// Host look flags.
enum class TUserInterfaceOption {
    SCROLL_NO,  // no scroll bars
    NO3DBORDER, // no sunken 3D border around the page
};
using TUserInterfaceOptions = std::set<TUserInterfaceOption>;

// Where a browser keeps what its pages store. All empty: everything in
// memory, for the browser's life only.
struct TBrowserStorage {
    // Local storage and databases (and the cookies, with keepCookies) from
    // run to run; empty keeps them in memory.
    QString dataFolder;
    // Cookies, session cookies too, stay in dataFolder: a saver's show is
    // one long session. Off: no cookie outlives the browser.
    bool keepCookies = false;
    // The disk cache, bounded by cacheBytes (least recently used first
    // goes); empty: a cache in memory.
    QString cacheFolder;
    qint64 cacheBytes = 0;
};

class TEmbeddedWB : public QWidget {
    Q_OBJECT

public:
    // Cancel starts false; true keeps the window from opening. A window left
    // to open goes to the desktop's browser, and only for http and https.
    using TNewWindow2Event = std::function<void(TEmbeddedWB *Sender, const std::string &url, bool &Cancel)>;
    using TTextEvent = std::function<void(TEmbeddedWB *Sender, const std::string &Text)>;
    using TDocumentCompleteEvent = std::function<void(TEmbeddedWB *Sender, const std::string &URL)>;
    // StatusCode: the main document's HTTP status where it answered with an
    // error, else the engine's (negative) network error.
    using TLocationChangeEvent = std::function<void(TEmbeddedWB *Sender, const std::string &URL)>;
    using TNavigateErrorEvent = std::function<void(TEmbeddedWB *Sender, const std::string &URL, int StatusCode)>;

    // Throws TEmbeddedWBError when the engine cannot start. storage: where
    // the pages keep what they store.
    explicit TEmbeddedWB(QWidget *parent = nullptr, const TBrowserStorage &storage = TBrowserStorage());
    ~TEmbeddedWB() override;

    // A new browser has DLCTL_DLIMAGES, DLCTL_VIDEOS and DLCTL_BGSOUNDS and
    // no interface flags. The sets govern every later navigation.
    TDownloadControlOptions DownloadOptions() const { return m_downloadOptions; }
    void SetDownloadOptions(const TDownloadControlOptions &options);
    TUserInterfaceOptions UserInterfaceOptions() const { return m_userInterfaceOptions; }
    void SetUserInterfaceOptions(const TUserInterfaceOptions &options);

    // True: no network requests; local files still load.
    bool Offline() const { return m_offline; }
    void SetOffline(bool offline);

    // Starts loading address (a web address or a local file path) and
    // returns at once; the outcome comes through the events. Only http,
    // https and file addresses load; any other is skipped like a page that
    // does not load (an empty page completes). A local page shows under the
    // saver's own scheme and reads only the files of its own folder and the
    // folders below it, while it is the page shown. A page whose load was
    // left unfinished, or whose renderer stopped answering, is replaced
    // first by a fresh page with a fresh renderer.
    void Navigate(const std::string &address);

    // False when the engine cannot start here (its helper program is
    // missing, say): the constructor would throw. Cheap, and starts nothing.
    static bool CanStart();

    // Nothing the engine does reaches the network: pages, frames, workers of
    // every kind, WebSocket, WebTransport, WebRTC, prefetching and name
    // look-ups. The engine reads this once when it starts, so it must be
    // called before the first browser is created, and holds for the process.
    static void KeepEngineOffline();

    // A general-purpose number, 0 on a new browser.
    int32_t Tag = 0;

    TNewWindow2Event OnNewWindow2;
    TTextEvent OnStatusTextChange;
    TTextEvent OnTitleChange;
    // The page could not be shown: the name does not resolve, the
    // connection is refused, reset or times out, TLS fails, or the main
    // document answered with an error status. Comes just before
    // OnDocumentComplete.
    TNavigateErrorEvent OnNavigateError;
    // The page has finished loading (successfully or not).
    TDocumentCompleteEvent OnDocumentComplete;
    // The address shown has changed (a navigation, a link followed, a
    // redirect, Back or Forward), with the address as LocationURL gives it.
    TLocationChangeEvent OnLocationChange;

    // The zoom of the page shown and of every page shown after it, in per
    // cent (100: the page's own size).
    int ZoomPercent() const { return m_zoomPercent; }
    void SetZoomPercent(int percent);

    // The history of the page shown, as a browser's Back, Forward and
    // Reload buttons go through it. A fresh page (see Navigate) starts a
    // fresh history.
    void GoBack();
    void GoForward();
    bool CanGoBack() const;
    bool CanGoForward() const;
    void Refresh();
    // Stops the load under way, as the browser's Stop button does.
    void Stop();
    // Ends the page shown, or left unfinished, with its renderer: none of
    // its scripts, timers or requests run from now on. Its handlers for
    // being left may still run as it goes, as when any page is left. A
    // fresh, empty page takes its place.
    void Unload();
    // The address of the document shown (after its redirects).
    std::string LocationURL() const;
    // What the page shows now, as a picture of the browser's size.
    QImage Snapshot() const;

    // For the tests and the benchmarks.
    QWebEngineView *View() const { return m_view; }
    // Navigations since the browser was created.
    int NavigationCount() const { return m_navigations; }
    // Pages (each with its own renderer) created so far: the first, one
    // every NavigationsPerPage navigations, one after each lost renderer.
    int PagesCreated() const { return m_pagesCreated; }
    static constexpr int NavigationsPerPage = 50;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Page;
    class Interceptor;

    void CreatePage();
    void ApplySettings();
    // Offline by the setting or by either offline flag.
    bool IsOffline() const;
    void ReplacePageSoon();
    void Load(const QUrl &url);
    void PageLoadingChanged(const QWebEngineLoadingInfo &info);
    void RenderProcessGone();
    // Before the next page loads, a renderer that may run scripts is asked
    // to run an empty one; one that does not answer in time is hung.
    bool RendererMayHang() const;
    void ProbeRenderer();
    void ProbeAnswered();
    void ForgetProbe();

    QWebEngineView *m_view = nullptr;
    Page *m_page = nullptr;
    Interceptor *m_interceptor = nullptr;
    QWebEngineProfile *m_profile = nullptr;
    int m_pageNavigations = 0; // navigations on the current page
    int m_loadStartedAt = 0;   // navigations when the current load started
    int m_pagesCreated = 0;
    bool m_replacePending = false;
    QUrl m_pendingUrl; // to load once the page has been replaced
    TDownloadControlOptions m_downloadOptions;
    TUserInterfaceOptions m_userInterfaceOptions;
    bool m_offline = false;
    int m_zoomPercent = 100;
    int m_navigations = 0;
    bool m_loadUnfinished = false; // the last load has not completed
    int m_windowsOpened = 0;        // desktop windows opened for the page shown
    browser::LocalPageScheme *m_localPages = nullptr;
    int m_probeGeneration = 0;     // answers of an older generation do not count
    bool m_awaitingAnswer = false; // m_pendingUrl waits for the probe's answer
};

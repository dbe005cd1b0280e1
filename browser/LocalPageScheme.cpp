#include "LocalPageScheme.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPointer>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QtWebEngineCoreVersion>

#include <cerrno>
#include <unistd.h>

namespace browser {

namespace {

// Before Qt 6.6 the engine's fetch() refuses every custom scheme. Local
// pages that fetch their own files (a JSON beside the page) then go through
// XMLHttpRequest, which takes the scheme; the answer is the same file with
// the same rules.
#if QTWEBENGINECORE_VERSION < QT_VERSION_CHECK(6, 6, 0)
constexpr bool kFetchNeedsHelp = true;
#else
constexpr bool kFetchNeedsHelp = false;
#endif

const char kFetchOverXhr[] = R"JS(
(() => {
  if (location.protocol !== 'saver:' || !window.fetch)
    return;
  const nativeFetch = window.fetch;
  window.fetch = function (input, init) {
    let request;
    try { request = new Request(input, init); } catch (e) { return nativeFetch.call(this, input, init); }
    if (!request.url.startsWith('saver:'))
      return nativeFetch.call(this, input, init);
    return new Promise((resolve, reject) => {
      const xhr = new XMLHttpRequest();
      xhr.open(request.method, request.url);
      request.headers.forEach((value, name) => xhr.setRequestHeader(name, value));
      xhr.responseType = 'arraybuffer';
      xhr.onload = () => {
        const headers = {'Content-Type': xhr.getResponseHeader('Content-Type') || ''};
        const range = xhr.getResponseHeader('Content-Range');
        if (range)
          headers['Content-Range'] = range;
        resolve(new Response(xhr.response, {status: xhr.status || 200, headers}));
      };
      xhr.onerror = () => reject(new TypeError('Failed to fetch'));
      xhr.send();
    });
  };
})();
)JS";

// The folder's name in an address: stable from run to run, so that a page's
// storage is found again, and telling no path.
QString HostFor(const TPageGrant &grant)
{
    QByteArray key = QByteArray::fromStdString(grant.folder);
    if (grant.onlyThePage)
        key += '\0' + QByteArray::fromStdString(grant.pageName);
    return QStringLiteral("p") + QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(24));
}

// Refuses a request. Engines whose fetch() takes the scheme (Qt 6.6 on)
// leave a fetch() of a failed request unsettled for ever (seen on Qt 6.8),
// so that a page waiting for it would wait for good: there the refusal is a
// redirect to an empty "data:" address instead, which every kind of request
// ends on with nothing. Answered on the next turn of the event loop, once
// the engine has taken the job in.
void Refuse(QWebEngineUrlRequestJob *job, QWebEngineUrlRequestJob::Error error)
{
    if (!kFetchNeedsHelp) {
        QPointer<QWebEngineUrlRequestJob> guarded(job);
        QTimer::singleShot(0, job, [guarded] {
            if (guarded)
                guarded->redirect(QUrl(QStringLiteral("data:,")));
        });
        return;
    }
    job->fail(error);
}

} // namespace

void LocalPageScheme::Register()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    QWebEngineUrlScheme scheme(kScheme);
    // A host per page folder: each folder is an origin of its own, and
    // relative addresses resolve as on the web. Secure, so that pages get
    // what secure pages get (storage, crypto); CORS, so that a page's
    // scripts, workers and requests of its own files work as usual. No
    // local access: such a page reads no file address, and no web page
    // reads it.
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    QWebEngineUrlScheme::Flags flags = QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled;
#if QTWEBENGINECORE_VERSION >= QT_VERSION_CHECK(6, 6, 0)
    flags |= QWebEngineUrlScheme::FetchApiAllowed;
#endif
    scheme.setFlags(flags);
    QWebEngineUrlScheme::registerScheme(scheme);
}

LocalPageScheme *LocalPageScheme::InstallOn(QWebEngineProfile *profile)
{
    auto *handler = new LocalPageScheme(profile);
    profile->installUrlSchemeHandler(kScheme, handler);
    if (kFetchNeedsHelp) {
        QWebEngineScript script;
        script.setName(QStringLiteral("websaver-local-fetch"));
        script.setSourceCode(QString::fromLatin1(kFetchOverXhr));
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(QWebEngineScript::MainWorld);
        script.setRunsOnSubFrames(true);
        profile->scripts()->insert(script);
    }
    return handler;
}

QUrl LocalPageScheme::Show(const QString &filePath)
{
    // The page's real place: a page that is a link shows with the files of
    // the folder it is really in.
    const QString real = QFileInfo(filePath).canonicalFilePath();
    m_grant = GrantForPage((real.isEmpty() ? QFileInfo(filePath).absoluteFilePath() : real).toStdString(),
                           QDir::homePath().toStdString());
    m_host = HostFor(m_grant);
    QUrl url;
    url.setScheme(QString::fromLatin1(kScheme));
    url.setHost(m_host);
    url.setPath(QLatin1Char('/') + QString::fromStdString(m_grant.pageName));
    return url;
}

void LocalPageScheme::ShowNoLocalPage()
{
    m_grant = TPageGrant();
    m_host.clear();
}

QUrl LocalPageScheme::FileAddressOf(const QUrl &address) const
{
    if (m_host.isEmpty())
        return address;
    // A local page that was refused (not there, say) ends on the empty
    // address of a refusal where refusals are redirects.
    if (address == QUrl(QStringLiteral("data:,")))
        return QUrl::fromLocalFile(QString::fromStdString(m_grant.folder + m_grant.pageName));
    if (address.scheme() != QLatin1String(kScheme) || address.host() != m_host)
        return address;
    QUrl file = QUrl::fromLocalFile(QString::fromStdString(m_grant.folder) + address.path().mid(1));
    file.setQuery(address.query(QUrl::FullyEncoded), QUrl::StrictMode);
    file.setFragment(address.fragment(QUrl::FullyEncoded), QUrl::StrictMode);
    return file;
}

void LocalPageScheme::requestStarted(QWebEngineUrlRequestJob *job)
{
    const QUrl url = job->requestUrl();
    // Only the page being shown reads, and only its own files: the engine
    // itself asking (the page's load) or the page's own origin, never a web
    // page or another folder's page.
    const QUrl initiator = job->initiator();
    const bool fromThePage = initiator.isEmpty()
                             || (initiator.scheme() == QLatin1String(kScheme) && initiator.host() == m_host);
    if (m_host.isEmpty() || url.host() != m_host || !fromThePage) {
        Refuse(job, QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    if (job->requestMethod() != "GET") {
        Refuse(job, QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    const std::optional<std::string> relative =
        GrantedPath(m_grant, url.path(QUrl::FullyEncoded).toStdString());
    if (!relative) {
        Refuse(job, QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    const int fd = OpenGranted(m_grant, *relative);
    if (fd < 0) {
        Refuse(job, errno == ENOENT || errno == ENOTDIR ? QWebEngineUrlRequestJob::UrlNotFound
                                                        : QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    // The engine answers a request for one range of the file (a film that
    // seeks or loops) from the file itself, which it seeks to the range.
    auto *file = new QFile(job);
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        delete file;
        Refuse(job, QWebEngineUrlRequestJob::RequestFailed);
        return;
    }
    static const QMimeDatabase mimeTypes;
    const QString name = QString::fromStdString(*relative);
    const QByteArray type = mimeTypes.mimeTypeForFile(name, QMimeDatabase::MatchExtension).name().toLatin1();
    job->reply(type, file);
}

} // namespace browser

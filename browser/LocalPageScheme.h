// Local pages are served to the engine under the saver's own address
// scheme, never as file addresses: the engine then treats them as web
// content with no file access of its own, and its same-origin and scheme
// rules keep every kind of worker, frame and request of a page away from
// the user's files. What a page reads comes only from this handler, which
// serves the files that the page being shown may read and nothing else.
#pragma once

#include "browser/logic/LocalPages.h"

#include <QString>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

class QWebEngineProfile;

namespace browser {

class LocalPageScheme : public QWebEngineUrlSchemeHandler {
    Q_OBJECT

public:
    static constexpr const char *kScheme = "saver";

    // Makes the scheme known to the engine, which reads it once when it
    // starts: call before the first profile is made.
    static void Register();

    // Installs a handler on profile, with the script that lets pages fetch
    // their own files where the engine's fetch does not take custom schemes.
    static LocalPageScheme *InstallOn(QWebEngineProfile *profile);

    // The address under which the page at filePath shows. From now on the
    // page's grant is the only one served: grants never add up.
    QUrl Show(const QString &filePath);
    // A web page or nothing is shown: no local file is served at all, not
    // even where a web address redirects to this scheme.
    void ShowNoLocalPage();

    // The file address that address, under this scheme, stands for; any
    // other address as it is. The events speak of files as the user named
    // them.
    QUrl FileAddressOf(const QUrl &address) const;

    void requestStarted(QWebEngineUrlRequestJob *job) override;

private:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    TPageGrant m_grant;
    QString m_host; // the host of the page being shown, empty when none
};

} // namespace browser

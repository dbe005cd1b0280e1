#include "WebEngineStartup.h"

#include "EmbeddedWB.h"
#include "LocalPageScheme.h"

#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QList>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QThread>

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace browser {

namespace {

// The engine's helper program, where the engine itself will look for it.
QString HelperProcessPath()
{
    const QByteArray configured = qgetenv("QTWEBENGINEPROCESS_PATH");
    if (!configured.isEmpty())
        return QString::fromLocal8Bit(configured);
    return QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + QStringLiteral("/QtWebEngineProcess");
}

// The engine's sandbox does not start for root, and the engine then ends
// the whole program. Only the environment can turn the sandbox off (the
// engine does not read the program's own command line for it).
bool SandboxBlocksRoot()
{
    if (geteuid() != 0)
        return false;
    if (qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        return false;
    return !qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").contains("--no-sandbox");
}

// True when OpenGL here is drawn by the processor (Mesa's llvmpipe on a
// virtual display or a machine without a graphics driver), or missing.
bool OpenGLIsSoftware()
{
    QOpenGLContext context;
    if (!context.create())
        return true;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!context.makeCurrent(&surface))
        return true;
    const auto *name = reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER));
    const QByteArray renderer = name ? QByteArray(name).toLower() : QByteArray();
    context.doneCurrent();
    for (const char *software : {"llvmpipe", "softpipe", "software rasterizer", "swiftshader"})
        if (renderer.contains(software))
            return true;
    return renderer.isEmpty();
}

// Chromium's own rule: with OpenGL drawn by the processor, pages are
// composed in software, which is several times faster there than going
// through OpenGL. QT_QUICK_BACKEND, when set, has the say.
void ChooseRendering()
{
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || !QQuickWindow::sceneGraphBackend().isEmpty()
        || QQuickWindow::graphicsApi() != QSGRendererInterface::OpenGL)
        return;
    if (OpenGLIsSoftware())
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

// Chromium draws a page's tiles on one thread where the processor has fewer
// than four cores; a full-screen page's first frame comes sooner with two or
// more (up to Chromium's limit of four). Flags already given are kept.
void ChooseRasterThreads()
{
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (flags.contains("--num-raster-threads"))
        return;
    const int threads = std::clamp(QThread::idealThreadCount(), 2, 4);
    flags += (flags.isEmpty() ? "" : " ") + QByteArray("--num-raster-threads=") + QByteArray::number(threads);
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

bool engineOffline = false;

void AddEngineFlags(const QByteArray &more)
{
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    flags += (flags.isEmpty() ? "" : " ") + more;
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

// Adds feature to the engine's features turned off. The engine reads only
// the last --disable-features it is given, so a list the user gave keeps
// its features and takes this one too.
void DisableEngineFeature(const QByteArray &feature)
{
    const QByteArray option = "--disable-features=";
    QList<QByteArray> flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").split(' ');
    for (auto flag = flags.rbegin(); flag != flags.rend(); ++flag) {
        if (flag->startsWith(option)) {
            *flag += (flag->size() > option.size() ? "," : "") + feature;
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.join(' '));
            return;
        }
    }
    AddEngineFlags(option + feature);
}

// A port of 127.0.0.1 that refuses every connection, and that no other
// program can take while this one runs: bound, never listened on, and kept
// open for the life of the process. 0 when none could be had.
int RefusingLoopbackPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), length) != 0
        || getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        close(fd);
        return 0;
    }
    return ntohs(address.sin_port); // the socket stays open on purpose
}

// Offline is kept in the engine's network layer, where every request goes
// whoever makes it (a page, a frame, a worker of any kind, WebSocket,
// prefetching): all of it goes to a proxy that refuses every connection,
// loopback included; name look-ups find nothing; QUIC, which WebTransport
// rides on, is off; and WebRTC, which goes round the proxy over UDP, may use
// no UDP of its own. WebRTC's hiding of local addresses behind made-up
// ".local" names opens a multicast socket on every interface (a group join
// goes out even when no name is ever announced): it is off too. These come
// after the user's own engine flags, so they win over them.
void KeepEngineOffTheNetwork()
{
    if (!engineOffline)
        return;
    const int port = RefusingLoopbackPort();
    // Port 9 (discard) where no port could be reserved: nothing listens
    // there on a desktop, and the proxy still fails.
    AddEngineFlags("--proxy-server=http://127.0.0.1:" + QByteArray::number(port ? port : 9)
                   + " --proxy-bypass-list=<-loopback> --disable-quic"
                   + " --host-resolver-rules=\"MAP * ~NOTFOUND\""
                   + " --force-webrtc-ip-handling-policy=disable_non_proxied_udp");
    DisableEngineFeature("WebRtcHideLocalIpsWithMdns");
}

// Where the engine looks for spell-check dictionaries, which the show never
// uses: a folder that is there, holding none, unless the user gave one, so
// that it does not say at every start that it found none.
void GiveNoDictionaries()
{
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_DICTIONARIES_PATH"))
        qputenv("QTWEBENGINE_DICTIONARIES_PATH", QDir::rootPath().toLocal8Bit());
}

} // namespace

void KeepEngineOffline()
{
    engineOffline = true;
}

void CheckEngineCanStart()
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        throw TEmbeddedWBError("the web engine needs a running QApplication");
    const QString helper = HelperProcessPath();
    const QFileInfo info(helper);
    const char *reinstall = "Install Qt WebEngine again (on Debian the package libqt6webenginecore6-bin), or "
                            "point QTWEBENGINEPROCESS_PATH at its QtWebEngineProcess program.";
    if (!info.isFile())
        throw TEmbeddedWBError("the web engine's helper program is missing: " + helper.toStdString(), reinstall);
    if (!info.isExecutable())
        throw TEmbeddedWBError("the web engine's helper program cannot run: " + helper.toStdString(), reinstall);
    if (SandboxBlocksRoot())
        throw TEmbeddedWBError("the web engine does not run as root with its sandbox on",
                               "Run the screen saver as an ordinary user. Where running it as root cannot be "
                               "avoided, QTWEBENGINE_DISABLE_SANDBOX=1 in its environment turns the sandbox off, "
                               "at the cost of the protection it gives against hostile pages.");
}

void PrepareEngine()
{
    static bool prepared = false;
    if (prepared)
        return;
    prepared = true;
    // The dialogs a page asks for (a colour chooser) are refused before
    // they show; one of the desktop's own would be on screen by then.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    GiveNoDictionaries();
    ChooseRendering();
    ChooseRasterThreads();
    KeepEngineOffTheNetwork();
    LocalPageScheme::Register();
}

} // namespace browser

#include "IdleWatcher.h"

#include "idle/IdleSource.h"
#include "desktop/TerminationSignals.h"
#include "util/PathUtils.h"

#include <QCoreApplication>
#include <QProcess>
#include <QString>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/types.h>

namespace {

// The show, run as the program the watcher was started as: the saver's name
// finds its settings, so the path it was started under counts, not the file
// it leads to.
class ShowStarter {
public:
    ShowStarter()
    {
        m_show.setProgram(QString::fromStdString(util::ProgramFilePath()));
        m_show.setArguments({QStringLiteral("/s")});
        m_show.setProcessChannelMode(QProcess::ForwardedChannels);
        QObject::connect(&m_show, &QProcess::finished, [this] { m_pid = 0; });
        // The watcher blocks the termination signals on its GUI thread; the
        // show must not start with them blocked.
        m_show.setChildProcessModifier(&desktop::TerminationSignals::ResetInChild);
    }
    ~ShowStarter() { End(); }

    void Start()
    {
        if (m_show.state() != QProcess::NotRunning)
            return; // idle while the show runs: the show's own affair
        m_show.start();
        m_pid = static_cast<pid_t>(m_show.processId());
    }
    // The show last started, for a watcher that cannot end it in order:
    // safe from any thread.
    pid_t Pid() const { return m_pid; }
    void End()
    {
        if (m_show.state() == QProcess::NotRunning)
            return;
        m_show.terminate(); // the show ends on SIGTERM as if closed
        if (!m_show.waitForFinished(5000))
            m_show.kill();
        m_show.waitForFinished(1000);
    }

private:
    QProcess m_show;
    std::atomic<pid_t> m_pid {0};
};

} // namespace

int RunIdleWatcher(int argc, char **argv, std::optional<unsigned> givenSeconds)
{
    QCoreApplication application(argc, argv);
    std::string whyNot;
    std::unique_ptr<idle::IdleSource> source = idle::IdleSource::ForThisDesktop(givenSeconds, whyNot);
    if (!source) {
        std::fprintf(stderr, "websaver: --idle: nothing on this desktop tells idleness: %s\n", whyNot.c_str());
        return 1;
    }
    std::fprintf(stderr, "websaver: --idle: the show starts on %s\n", source->Name().c_str());
    ShowStarter show;
    QObject::connect(source.get(), &idle::IdleSource::Idle, [&show] { show.Start(); });
    QObject::connect(source.get(), &idle::IdleSource::Lost, [&show](const QString &why) {
        std::fprintf(stderr, "websaver: --idle: %s; the watcher ends\n", why.toLocal8Bit().constData());
        show.End();
        QCoreApplication::exit(1);
    });
    // The watcher waits up to six seconds for its show to end; one stuck
    // past that hands the show the signal and ends.
    desktop::TerminationSignals termination(
        [&show] {
            show.End();
            QCoreApplication::exit(0);
        },
        [&show] {
            if (show.Pid() > 0)
                kill(show.Pid(), SIGTERM);
        },
        std::chrono::seconds(8));
    return application.exec();
}

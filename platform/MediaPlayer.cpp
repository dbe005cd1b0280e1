/*
 * Wraps one QMediaPlayer and one QAudioOutput, made and connected once and reused for every file.
 * Open checks the file, hands it to the framework and runs a nested event loop until the file is
 * read, fails, or kOpenTimeoutMs passes. Only a successful Open sets m_opened, which Play and Mode
 * require. Each Play takes a new nonzero number, and only that play's EndOfMedia calls OnNotify.
 */
#include "MediaPlayer.h"

#include <QAudioOutput>
#include <QEventLoop>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

TMediaPlayer::TMediaPlayer(QObject *parent)
    : QObject(parent)
    , m_player(new QMediaPlayer(this))
    , m_output(new QAudioOutput(this))
{
    // The GStreamer back end fails at once without an audio output.
    m_player->setAudioOutput(m_output);
    // This connection lasts for the player's life, so statuses reported while Open waits reach
    // OnMediaStatusChanged too. Open's Close has already zeroed m_notifyingPlay, so those statuses
    // notify nothing.
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, &TMediaPlayer::OnMediaStatusChanged);
    connect(m_player, &QMediaPlayer::errorOccurred, this, &TMediaPlayer::OnPlaybackFailed);
}

TMediaPlayer::~TMediaPlayer()
{
    // Zeroed before the stop, so no end-of-media status reported now calls OnNotify.
    m_notifyingPlay = 0;
    m_player->stop();
}

void TMediaPlayer::Open()
{
    // Drops the previous file and its pending notification first, so a failed Open leaves nothing
    // open.
    Close();
    const QString path = QString::fromStdString(FileName);
    const QFileInfo info(path);
    if (!info.exists() || info.isDir())
        throw TMediaPlayerError("cannot open " + FileName + ": no such file");
    // The media framework reports an unreadable file only as "invalid".
    const int fd = open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw TMediaPlayerError("cannot open " + FileName + ": " + std::strerror(errno));
    close(fd);

    m_player->setSource(QUrl::fromLocalFile(info.absoluteFilePath()));

    // Waits for the framework to read the file, without letting input in.
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    auto settled = [this] {
        const auto status = m_player->mediaStatus();
        return status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia
               || status == QMediaPlayer::InvalidMedia || m_player->error() != QMediaPlayer::NoError;
    };
    const auto statusConnection = connect(m_player, &QMediaPlayer::mediaStatusChanged, &loop, [&] {
        if (settled())
            loop.quit();
    });
    const auto errorConnection = connect(m_player, &QMediaPlayer::errorOccurred, &loop, &QEventLoop::quit);
    // The status may already be settled when setSource returns; no signal would then end the loop,
    // and Open would wait for the whole timeout.
    if (!settled()) {
        timeout.start(kOpenTimeoutMs);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    disconnect(statusConnection);
    disconnect(errorConnection);

    // A timeout leaves a status other than loaded or buffered, so it fails here too, as "no
    // decoder can read it" unless an error was set.
    const auto status = m_player->mediaStatus();
    if (m_player->error() != QMediaPlayer::NoError || status == QMediaPlayer::InvalidMedia
        || (status != QMediaPlayer::LoadedMedia && status != QMediaPlayer::BufferedMedia)) {
        const std::string reason = m_player->error() != QMediaPlayer::NoError
                                       ? m_player->errorString().toStdString()
                                       : std::string("no decoder can read it");
        // Clearing the source keeps the failed file out of the player; m_opened stays false, so
        // Play throws.
        m_player->setSource(QUrl());
        throw TMediaPlayerError("cannot open " + FileName + ": " + reason);
    }
    m_opened = true;
}

void TMediaPlayer::Play()
{
    if (!m_opened)
        throw TMediaPlayerError("no file is open");
    // Plays are numbered 1, 2, 3, and so on. Stop, Close and failures set m_notifyingPlay to 0, so
    // an end reported after them notifies nothing.
    m_notifyingPlay = ++m_lastPlay;
    m_player->play();
}

void TMediaPlayer::Stop()
{
    m_notifyingPlay = 0;
    m_player->stop();
}

void TMediaPlayer::Close()
{
    m_notifyingPlay = 0;
    if (!m_opened)
        return;
    m_opened = false;
    m_player->stop();
    m_player->setSource(QUrl());
}

TMPModes TMediaPlayer::Mode() const
{
    if (!m_opened)
        return TMPModes::mpNotReady;
    switch (m_player->playbackState()) {
    case QMediaPlayer::PlayingState:
        return TMPModes::mpPlaying;
    case QMediaPlayer::PausedState:
        return TMPModes::mpPaused;
    case QMediaPlayer::StoppedState:
        break;
    }
    return TMPModes::mpStopped;
}

void TMediaPlayer::OnMediaStatusChanged()
{
    if (m_player->mediaStatus() != QMediaPlayer::EndOfMedia || m_notifyingPlay == 0)
        return;
    // The status may be reported more than once: one play, one notification.
    m_notifyingPlay = 0;
    if (OnNotify)
        OnNotify(this);
}

void TMediaPlayer::OnPlaybackFailed()
{
    // A file that fails while it plays ends the music here: notifying would
    // start the next file, and a list of broken files would spin forever.
    m_notifyingPlay = 0;
    m_player->stop();
}

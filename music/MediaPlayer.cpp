#include "MediaPlayer.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

TMediaPlayer::TMediaPlayer(QObject *parent)
    : QObject(parent)
    // Made here, not at the first file: the first audio output of a process
    // starts the framework's sound back end, which takes about 0.1 s (silence
    // before a file that follows another at once).
    , m_output(new QAudioOutput(this))
{
}

TMediaPlayer::~TMediaPlayer()
{
    m_notifyingPlay = 0;
    ReleasePlayer();
}

void TMediaPlayer::ReleasePlayer()
{
    // Deleting the framework player is immediate even while it still reads
    // its file; its signals go with it. The audio output stays for the next.
    delete m_player;
    m_player = nullptr;
    m_failed = false;
}

void TMediaPlayer::Open()
{
    Close();
    const QString path = QString::fromStdString(FileName);
    const QFileInfo info(path);
    if (!info.exists() || info.isDir())
        throw TMediaPlayerError("cannot open " + FileName + ": no such file");
    // A FIFO or a device would block the open, and the show with it.
    if (!info.isFile())
        throw TMediaPlayerError("cannot open " + FileName + ": not a regular file");
    // The media framework reports an unreadable file only as "invalid".
    const int fd = open(FileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw TMediaPlayerError("cannot open " + FileName + ": " + std::strerror(errno));
    close(fd);

    m_player = new QMediaPlayer(this);
    // The GStreamer back end fails at once without an audio output.
    m_player->setAudioOutput(m_output);
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, &TMediaPlayer::OnMediaStatusChanged);
    connect(m_player, &QMediaPlayer::errorOccurred, this, &TMediaPlayer::OnPlaybackFailed);
    m_player->setSource(QUrl::fromLocalFile(info.absoluteFilePath()));
}

void TMediaPlayer::Play()
{
    if (!m_player || m_failed)
        throw TMediaPlayerError("no file is open");
    m_notifyingPlay = ++m_lastPlay;
    // Before the file has been read this asks for the play; the framework
    // starts it once it can.
    m_player->play();
}

void TMediaPlayer::Stop()
{
    m_notifyingPlay = 0;
    if (!m_player)
        return;
    if (m_player->mediaStatus() == QMediaPlayer::LoadingMedia) {
        // Stopping a file still being read waits for the framework: the
        // load is dropped instead, and the file is open no more.
        ReleasePlayer();
        return;
    }
    m_player->stop();
}

void TMediaPlayer::Close()
{
    m_notifyingPlay = 0;
    ReleasePlayer();
}

TMPModes TMediaPlayer::Mode() const
{
    if (!m_player || m_failed)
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
    if (!m_player)
        return;
    const auto status = m_player->mediaStatus();
    if (status == QMediaPlayer::InvalidMedia) {
        OnPlaybackFailed();
        return;
    }
    if (status != QMediaPlayer::EndOfMedia || m_notifyingPlay == 0)
        return;
    // The status may be reported more than once: one play, one notification.
    m_notifyingPlay = 0;
    if (OnNotify)
        OnNotify(this);
}

void TMediaPlayer::OnPlaybackFailed()
{
    // A file that fails ends the music here: notifying would start the next
    // file, and a list of broken files would spin forever. The framework
    // player (inside its own signal here) is dropped by the next Open or
    // Close.
    m_notifyingPlay = 0;
    m_failed = true;
    if (m_player && m_player->mediaStatus() != QMediaPlayer::LoadingMedia)
        m_player->stop();
}

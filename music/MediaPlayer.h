// The media player for every music file that does not go to the MPEG
// decoder: a thin layer over QMediaPlayer (GStreamer) with the operations
// the playlist uses. Nothing here waits for the media framework: Open checks
// that the file is there and can be read, hands it to a fresh framework
// player and returns; the framework reads it meanwhile, and Play starts it
// as soon as it can. Stop and Close drop that player at once, loaded or not
// (stopping one that is still loading would wait for it). OnNotify comes
// when a play has run to its end; a play that was stopped, closed or
// replaced, or whose file turned out undecodable, never notifies.
//
// A fresh framework player for each file opened (Open drops the one before,
// which is immediate, where stopping one that still loads would wait); one
// audio output for them all, for the player's life.
#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

class QAudioOutput;
class QMediaPlayer;

// A file the media player cannot open: missing or unreadable.
class TMediaPlayerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class TMPModes { mpNotReady, mpStopped, mpPlaying, mpRecording, mpSeeking, mpPaused, mpOpen };

class TMediaPlayer : public QObject {
    Q_OBJECT

public:
    using TNotifyEvent = std::function<void(TMediaPlayer *Sender)>;

    explicit TMediaPlayer(QObject *parent = nullptr);
    ~TMediaPlayer() override;

    std::string FileName;
    TNotifyEvent OnNotify;

    // Opens FileName without waiting for it to be read; throws
    // TMediaPlayerError when it is missing or cannot be read. A file that no
    // decoder can read is found out later: its play ends silently.
    void Open();
    void Play();
    void Stop();
    // Closes an open file; harmless when none is open.
    void Close();
    // mpNotReady when nothing is open or the file could not be decoded.
    TMPModes Mode() const;

private:
    void OnMediaStatusChanged();
    void OnPlaybackFailed();
    void ReleasePlayer();

    QMediaPlayer *m_player = nullptr;
    QAudioOutput *m_output;
    bool m_failed = false;
    // The play whose end may notify; 0 when none may.
    uint64_t m_notifyingPlay = 0;
    uint64_t m_lastPlay = 0;
};

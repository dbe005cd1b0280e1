// The media player for every music file that does not go to the MPEG
// decoder: a thin layer over QMediaPlayer (GStreamer) with the operations
// the playlist uses. Open, Stop and Close finish before they return and send
// no notification; Play returns at once, and OnNotify comes when that play
// has run to its end. A play that was stopped, closed or replaced, or that
// failed on the way, never notifies.
#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

class QAudioOutput;
class QMediaPlayer;

// A file the media player cannot open: missing, unreadable, or nothing can
// decode it.
class TMediaPlayerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class TMPModes { mpNotReady, mpStopped, mpPlaying, mpRecording, mpSeeking, mpPaused, mpOpen };

class TMediaPlayer : public QObject {
    Q_OBJECT

public:
    using TNotifyEvent = std::function<void(TMediaPlayer *Sender)>;

    // How long Open waits for the media framework to read the file.
    static constexpr int kOpenTimeoutMs = 10000;

    explicit TMediaPlayer(QObject *parent = nullptr);
    ~TMediaPlayer() override;

    std::string FileName;
    TNotifyEvent OnNotify;

    // Opens FileName; throws TMediaPlayerError when it cannot.
    void Open();
    void Play();
    void Stop();
    // Closes an open file; harmless when none is open.
    void Close();
    TMPModes Mode() const;

private:
    void OnMediaStatusChanged();
    void OnPlaybackFailed();

    QMediaPlayer *m_player;
    QAudioOutput *m_output;
    bool m_opened = false;
    // The play whose end may notify; 0 when none may.
    uint64_t m_notifyingPlay = 0;
    uint64_t m_lastPlay = 0;
};

// The MPEG player component: drives the decoder library libmpegdll.so,
// loaded at run time, through its nineteen entries. It adds typed
// properties, guarded open/play/pause/restart/stop/close operations, an
// error exception with the library's error texts, and a polling timer that
// turns the library's end-of-stream flag into OnPlayEnd.
#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

class QTimer;

// A failure of the player or the library: the text and a one-byte code.
class TMPEGError : public std::runtime_error {
public:
    TMPEGError(const std::string &message, uint8_t code);
    uint8_t ErrorCode;
};

enum class TPlayPriority { Idle, Lowest, BelowNormal, Normal, AboveNormal, Highest, TimeCritical };
enum class TOutputDevice { wavemapper, pcmfile };

class TMPEGPlayer : public QObject {
    Q_OBJECT

public:
    using TOpenStreamEvent = std::function<void(bool &Nonseekable, void *&Context)>;
    using TCloseStreamEvent = std::function<void(void *Context)>;
    using TRestartStreamEvent = std::function<void(void *Context, bool &res)>;
    using TGetStreamSizeEvent = std::function<void(void *Context, int32_t &res)>;
    using TSeekStreamEvent = std::function<void(void *Context, int32_t numbytes, int32_t MoveMethod, int32_t &res)>;
    using TReadStreamEvent = std::function<void(void *Context, void *read_buffer, int32_t nNumberOfBytesToRead,
                                                int32_t &nNumberOfBytesRead, bool &res)>;
    using TPosUpdateEvent = std::function<void(int32_t Pos, int32_t Len)>;
    using TNotifyEvent = std::function<void(TMPEGPlayer *Sender)>;

    // The library's file name, looked for in PathToDLL, or in
    // LibraryFolders() when PathToDLL is empty.
    static constexpr const char *kLibraryName = "libmpegdll.so";

    // Where the library is looked for when PathToDLL is empty, in order:
    // beside the program file (links followed), beside the path the program
    // was started under (a copy, or a link in a saver folder), where it was
    // installed relative to the program file, along the program's run path
    // (an empty entry: the loader's own search), and where it was installed.
    static std::vector<std::string> LibraryFolders();
    // Room for the names handed to the library, with their terminating zero.
    static constexpr size_t kStreamNameBytes = 512;
    static constexpr size_t kOutFilenameBytes = 260;

    explicit TMPEGPlayer(QObject *owner = nullptr);
    ~TMPEGPlayer() override;

    void LoadDLL();
    void Open();
    void Play();
    void Pause(bool Value);
    void Restart();
    void Stop();
    void Close();
    int32_t GetPlayerMode();
    int32_t GetCurrentPos();
    int32_t GetLength();

    // The polling timer's handler; also run once right after playing starts.
    // Polls every TimerFreq ms, and more often when the end is near.
    virtual void TimerTick(QObject *Sender);

    // Properties.
    bool Seekable = false; // kept, never consulted
    bool FromStream = false;
    bool UseTimer = false;
    bool AutoPlay = false;
    std::string PathToDLL;
    int32_t StartPos = 0;
    int32_t EndPos = 0;

    TPlayPriority PlayerPriority() const;
    void SetPlayerPriority(TPlayPriority value);
    int32_t TimerFreq() const { return FTimerFreq; }
    void SetTimerFreq(int32_t value);
    const std::string &StreamName() const { return FStreamName; }
    void SetStreamName(const std::string &value);
    TOutputDevice OutputDevice() const;
    void SetOutputDevice(TOutputDevice value);
    const std::string &OutFilename() const { return FOutFilename; }
    void SetOutFilename(const std::string &value);
    int32_t PlayedXTimes() const { return FPlayedXTimes; }

    // Events.
    TOpenStreamEvent OnOpenStream;
    TCloseStreamEvent OnCloseStream;
    TRestartStreamEvent OnRestartStream;
    TGetStreamSizeEvent OnGetStreamSize;
    TSeekStreamEvent OnSeekStream;
    TReadStreamEvent OnReadStream;
    TPosUpdateEvent OnPosUpdate;
    TNotifyEvent OnPlayEnd;

    // State, for those who look (the tests).
    bool Opened() const { return FOpened; }
    bool Playing() const { return FPlaying; }
    bool Paused() const { return FPaused; }
    bool EndReached() const;
    bool LibraryLoaded() const { return FDLLHandle != nullptr; }
    int32_t LastErrorCode() const { return FLastError; }
    // The priority value handed to the library.
    int32_t PriorityValue() const { return FPriorityValue; }
    // The device code handed to the library: 0 default device, 2 PCM file.
    int32_t DeviceCode() const { return FDeviceCode; }
    bool TimerActive() const;

private:
    struct Entries;

    void RequireLibrary() const;
    void CheckError();
    [[noreturn]] void RaiseCode(int32_t code);
    void StartPolling();
    void SetEndReached(bool value);

    // The stream callbacks handed to the library; user data is the player.
    static void StreamOpen(void *user, uint8_t *nonseekable, void **context);
    static void StreamClose(void *user, void *context);
    static void StreamRestart(void *user, void *context, uint8_t *result);
    static void StreamRead(void *user, void *context, void *buffer, int32_t bytesToRead, int32_t *bytesRead,
                           uint8_t *result);
    static void StreamSeek(void *user, void *context, int32_t numbytes, int32_t moveMethod, int32_t *result);
    static void StreamSize(void *user, void *context, int32_t *result);

    void *FDLLHandle = nullptr;
    std::string FStreamName;
    std::string FOutFilename;
    int32_t FDeviceCode = 0;
    bool FOpened = false;
    bool FPlaying = false;
    bool FPaused = false;
    // Set by the library's playing thread, read here: accessed atomically.
    uint8_t FEndReached = 0;
    int32_t FPriorityValue = 0;
    int32_t FTimerFreq = 0;
    int32_t FPlayedXTimes = 0;
    QTimer *FTimer = nullptr;
    // The timer's interval as set when the library was loaded; near a
    // stream's end the timer runs shorter (see NextPollInterval).
    int32_t FRegularInterval = 0;
    int32_t FStreamLength = 0;
    Entries *FEntries = nullptr;
    int32_t FLastError = 0;
};

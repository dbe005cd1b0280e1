// What the libmpegdll tests share: the library loaded the way the program
// loads it (dlopen by path), test MP3s made with sox and lame, WAV files
// read back, and an MP3 held in memory that the library reads through its
// six stream callbacks.
#pragma once

#include "TestSupport.h"

#include "mpegdll.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace mpegtest {

// The nineteen entries of a libmpegdll loaded with dlopen.
struct Library {
    explicit Library(const std::string &path);
    ~Library();
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;

    void *handle = nullptr;
    std::string error; // empty when every entry was found

    decltype(&::init) init = nullptr;
    decltype(&::deinit) deinit = nullptr;
    decltype(&::Open) Open = nullptr;
    decltype(&::Pause) Pause = nullptr;
    decltype(&::Stop) Stop = nullptr;
    decltype(&::Play) Play = nullptr;
    decltype(&::Restart) Restart = nullptr;
    decltype(&::SetPriority) SetPriority = nullptr;
    decltype(&::SetOutputDevice) SetOutputDevice = nullptr;
    decltype(&::Close) Close = nullptr;
    decltype(&::GetFrequency) GetFrequency = nullptr;
    decltype(&::GetBitrate) GetBitrate = nullptr;
    decltype(&::GetLayer) GetLayer = nullptr;
    decltype(&::GetPlayerMode) GetPlayerMode = nullptr;
    decltype(&::GetCurrentPos) GetCurrentPos = nullptr;
    decltype(&::GetLength) GetLength = nullptr;
    decltype(&::ResetPlayerMode) ResetPlayerMode = nullptr;
    decltype(&::Seek) Seek = nullptr;
    decltype(&::LastError) LastError = nullptr;

    // Opens a file (stream_flag 0).
    void OpenFile(const std::string &path) { Open(path.c_str(), 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); }
};

// The library under test (MPEGDLL_LIBRARY), loaded once.
Library &Lib();

// The names of the nineteen entries.
const std::vector<std::string> &EntryNames();

// A folder for this test process's files, removed when it ends.
const std::string &TempDir();
std::string TempPath(const std::string &name);

using testsupport::Quote;
using testsupport::Run;

std::vector<uint8_t> ReadFile(const std::string &path);
bool WriteFile(const std::string &path, const std::vector<uint8_t> &bytes);

// An MP3 sine tone made with sox and lame (constant bit rate), kept for the
// whole test process; made once per set of arguments.
std::string Tone(double hertz, double seconds, int rate = 44100, int channels = 2, int kbps = 128);

// A 16-bit PCM WAV file as written, with its header fields.
struct Wav {
    bool valid = false; // RIFF/WAVE with a PCM fmt chunk and a data chunk
    uint32_t riff_size = 0;
    uint16_t format = 0;
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint32_t byte_rate = 0;
    uint16_t block_align = 0;
    uint16_t bits = 0;
    uint32_t data_size = 0; // as the header says
    size_t file_size = 0;
    std::vector<uint8_t> data; // the bytes that follow the data chunk header
    size_t frames() const { return block_align ? data.size() / block_align : 0; }
    std::vector<int16_t> samples() const;
};
Wav ReadWav(const std::string &path);

// What mpg123 itself decodes the file to (mpg123 -q -w).
Wav ReferenceDecode(const std::string &mp3);

// The end flag as the caller side should read it.
inline uint8_t FlagValue(volatile uint8_t *flag)
{
    return __atomic_load_n(const_cast<uint8_t *>(flag), __ATOMIC_ACQUIRE);
}
inline void ClearFlag(volatile uint8_t *flag)
{
    __atomic_store_n(const_cast<uint8_t *>(flag), 0, __ATOMIC_RELEASE);
}
// Waits for the flag; false when it stays clear that long.
bool WaitForFlag(volatile uint8_t *flag, double seconds);
// Waits for the player mode; false when it does not come that soon.
bool WaitForMode(int32_t mode, double seconds);

double SecondsSince(double start);
double Now();

// The pitch of the sound in the first channel: zero crossings per second in
// the stretches louder than `threshold`.
double DominantHertz(const std::vector<int16_t> &interleaved, int channels, int rate, int threshold);
// Seconds of the first channel louder than `threshold`, in 10 ms blocks.
double LoudSeconds(const std::vector<int16_t> &interleaved, int channels, int rate, int threshold);

// An MP3 in memory, read by the library through the six stream callbacks.
class MemoryStream {
public:
    MemoryStream(std::vector<uint8_t> bytes, bool nonseekable);
    ~MemoryStream();

    // Open(nullptr, 1, the callbacks..., this).
    void OpenIn(Library &lib);

    // From now on every read from `offset` on waits until ReleaseReads.
    void HoldReads(size_t offset = 0);
    void ReleaseReads();
    // Waits until a read waits at the hold; false after `seconds`.
    bool WaitUntilHeld(double seconds);
    // Reads that reach `offset` fail (result 0).
    void FailReadsFrom(size_t offset);
    // Whether the restart callback can go back to the start.
    void SetRestartWorks(bool works);
    // Leaves the restart callback out of Open.
    bool with_restart = true;

    std::atomic<int> opens {0};
    std::atomic<int> closes {0};
    std::atomic<int> restarts {0};
    std::atomic<int> seeks {0};
    std::atomic<int> sizes {0};
    std::atomic<int> reads {0};
    // A callback got a context other than the one the open callback gave.
    std::atomic<bool> wrong_context {false};

private:
    static void OnOpen(void *user, uint8_t *nonseekable, void **context);
    static void OnClose(void *user, void *context);
    static void OnRestart(void *user, void *context, uint8_t *result);
    static void OnRead(void *user, void *context, void *buffer, int32_t bytes_to_read, int32_t *bytes_read,
                       uint8_t *result);
    static void OnSeek(void *user, void *context, int32_t numbytes, int32_t move_method, int32_t *result);
    static void OnSize(void *user, void *context, int32_t *result);
    void CheckContext(void *context);

    std::mutex mutex_;
    std::condition_variable changed_;
    const std::vector<uint8_t> bytes_;
    const bool nonseekable_;
    size_t position_ = 0;
    bool hold_ = false;
    size_t hold_from_ = 0;
    bool waiting_ = false;
    size_t fail_from_ = SIZE_MAX;
    bool restart_works_ = true;
    int context_tag_ = 0; // the context the open callback hands out
};

} // namespace mpegtest

// The one player of the process behind the nineteen C entries: the state
// machine, the playing thread and what the two share.
#ifndef MPEGDLL_PLAYER_H
#define MPEGDLL_PLAYER_H

#include "Decoder.h"
#include "Output.h"
#include "mpegdll.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>

namespace mpegdll {

// Where playing stands, in samples of the stream. A file output has played
// what it was given; a device plays in real time from the first sample it
// was given, so its position follows the clock, never passing what it was
// given.
struct PlayClock {
    using Time = std::chrono::steady_clock::time_point;

    bool live = false;
    long rate = 0;
    int64_t written = 0; // the sample after the last one given to the output
    bool running = false;
    int64_t anchor = 0; // the sample playing at `since`
    Time since {};

    int64_t played(Time now) const;
    void reset(int64_t sample);
    // `samples` more were given to the output, starting at `started`.
    void wrote(int64_t samples, Time started);
    // Stops the clock where it stands; what was given after that point is
    // given again later.
    void halt(Time now);
};

class Player {
public:
    static Player &instance();

    int32_t init();
    void deinit();
    void open(const char *file_name, int32_t stream_flag, const StreamCallbacks &callbacks);
    void pause(int32_t flag);
    void stop();
    int32_t play(int32_t start_pos, int32_t end_pos, volatile uint8_t *end_flag);
    void restart();
    void setPriority(int32_t level);
    void setOutputDevice(int32_t device, const char *file_name);
    void close();

    int32_t frequency();
    int32_t bitrate();
    int32_t layer();
    int32_t mode();
    int32_t currentPos();
    int32_t length();
    void resetMode();
    int32_t seek(int32_t position);
    int32_t lastError() const { return last_error_.load(); }

    // Stops and closes everything when the library is unloaded.
    void shutdown();

private:
    struct Job {
        int64_t start = 0;
        int64_t end = INT64_MAX;
        volatile uint8_t *flag = nullptr;
    };

    Player() = default;

    int fail(int code);
    int succeed();
    int32_t query(int32_t value);
    int startPlay(int32_t start_pos, int32_t end_pos, volatile uint8_t *end_flag);
    void stopThread();
    void closeStream();
    // The playing thread: turn by turn it takes the caller's requests, then
    // writes what a pause kept, or decodes and writes the next chunk, or
    // lets the output finish once the stream is drained.
    struct Playing;
    void run(Job job);
    void enterThread();
    // false when a request (stop, seek, pause) took the turn.
    bool takeRequests(Playing &playing, PlayClock *clock);
    void pauseUntilAsked(Playing &playing, std::unique_lock<std::mutex> &lock);
    // true when it wrote what a pause kept (or failed to).
    bool writeKept(Playing &playing, PlayClock::Time now);
    void decodeNext(Playing &playing);
    void writePending(Playing &playing, PlayClock::Time now);
    void letOutputFinish(Playing &playing, const PlayClock &clock, PlayClock::Time now);
    void leaveThread(Playing &playing);
    int64_t toSamples(int32_t ms) const;

    // One entry at a time, the queries aside.
    std::mutex api_;
    bool initialized_ = false;
    Decoder decoder_; // the playing thread's while it runs
    std::unique_ptr<Output> output_;
    std::thread thread_;
    int device_ = MPEGDLL_DEVICE_DEFAULT;
    std::string wav_path_;
    struct LastPlay {
        bool valid = false;
        int32_t start = 0;
        int32_t end = 0;
        volatile uint8_t *flag = nullptr;
    } last_play_;

    std::atomic<int32_t> last_error_ {MPEGDLL_OK};
    std::atomic<int32_t> priority_ {MPEGDLL_PRIORITY_NORMAL};
    std::atomic<int32_t> rate_ {0};
    std::atomic<int32_t> layer_ {0};
    std::atomic<int32_t> bitrate_ {0};
    std::atomic<int32_t> length_ms_ {0};

    // Shared with the playing thread.
    std::mutex control_;
    std::condition_variable wake_;
    std::atomic<int32_t> mode_ {MPEGDLL_MODE_CLOSED}; // changed under control_
    bool stop_requested_ = false;
    bool pause_requested_ = false;
    int64_t seek_request_ = -1;
    bool thread_done_ = true;
    PlayClock clock_;
    // From a pause on, the position stands still where it was when the
    // caller paused, whatever the thread still writes before it sees that.
    bool frozen_ = false;
    int64_t frozen_at_ = 0;
    pid_t play_tid_ = 0;
    int normal_nice_ = 0;
};

} // namespace mpegdll

#endif

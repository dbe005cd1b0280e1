#include "Player.h"

#include "Priority.h"

#include <mpg123.h>

#include <algorithm>
#include <climits>
#include <pthread.h>

namespace mpegdll {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A device is written at most this much audio at a time, so that a stop,
// pause or seek is seen within that time even where writes block.
constexpr int kChunkMs = 50;
// After the last samples, a device plays on until the clock says they were
// heard, plus this much: the clock is within a few tens of milliseconds of
// what PulseAudio plays, and the push-out below covers a device that starts
// late. More here is silence before the next file.
constexpr int kTailMarginMs = 50;
// Silence written meanwhile, at most: it keeps the device playing (and
// paces the wait) until then.
constexpr int kTailSilenceMs = 2500;
// And at least this much silence, which pushes the last samples out of a
// device buffer that filled up (where the device started late, the clock
// runs ahead of it). On a PulseAudio sink woken up from suspension 200 ms
// keep as much of the tail as 300 did, and the end comes 0.05 s sooner.
constexpr int kPushOutMs = 200;
// How often a stop is repeated while the thread has not finished.
constexpr milliseconds kStopRetry {50};

int64_t samplesFor(Clock::duration elapsed, long rate)
{
    const int64_t us = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
    return us <= 0 ? 0 : us / 1000 * rate / 1000 + (us % 1000) * rate / 1000000;
}

int32_t toMs(int64_t samples, long rate)
{
    if (rate <= 0 || samples <= 0)
        return 0;
    const int64_t ms = samples * 1000 / rate;
    return ms > INT32_MAX ? INT32_MAX : static_cast<int32_t>(ms);
}

void setFlag(volatile uint8_t *flag, uint8_t value)
{
    if (flag)
        __atomic_store_n(const_cast<uint8_t *>(flag), value, __ATOMIC_RELEASE);
}

} // namespace

// --- PlayClock ------------------------------------------------------------

int64_t PlayClock::played(Time now) const
{
    if (!live)
        return written;
    if (!running)
        return std::min(anchor, written);
    return std::min(written, anchor + samplesFor(now - since, rate));
}

void PlayClock::reset(int64_t sample)
{
    written = sample;
    anchor = sample;
    running = false;
}

void PlayClock::wrote(int64_t samples, Time started)
{
    if (live && !running) {
        running = true;
        anchor = written;
        since = started;
    }
    written += samples;
}

void PlayClock::halt(Time now)
{
    reset(played(now));
}

// --- Player ---------------------------------------------------------------

Player &Player::instance()
{
    // Never destroyed: a library destructor stops the thread instead.
    static Player *player = new Player;
    return *player;
}

int Player::fail(int code)
{
    last_error_.store(code);
    return code;
}

int Player::succeed()
{
    last_error_.store(MPEGDLL_OK);
    return MPEGDLL_OK;
}

int32_t Player::query(int32_t value)
{
    // A query fails without a stream and succeeds with one. Every entry's
    // caller reads LastError as that entry's outcome: a play that ended on a
    // damaged stream has set its end flag, and a stale code here would keep
    // the caller's poll from ever seeing that flag.
    if (mode_.load() == MPEGDLL_MODE_CLOSED) {
        fail(MPEGDLL_ERROR_MODE);
        return 0;
    }
    succeed();
    return value;
}

int64_t Player::toSamples(int32_t ms) const
{
    // Rounded up, so that the sample maps back to the same millisecond.
    return ms <= 0 ? 0 : (static_cast<int64_t>(ms) * decoder_.rate() + 999) / 1000;
}

int32_t Player::init()
{
    std::lock_guard<std::mutex> lock(api_);
    if (!initialized_) {
        mpg123_init(); // a no-op in current libmpg123, needed by old ones
        initialized_ = true;
    }
    return 1;
}

void Player::deinit()
{
    std::lock_guard<std::mutex> lock(api_);
    if (initialized_) {
        closeStream();
        device_ = MPEGDLL_DEVICE_DEFAULT;
        wav_path_.clear();
        priority_.store(MPEGDLL_PRIORITY_NORMAL);
        initialized_ = false;
    }
    succeed();
}

void Player::shutdown()
{
    std::unique_lock<std::mutex> lock(api_, std::try_to_lock);
    if (lock.owns_lock())
        closeStream();
}

void Player::stopThread()
{
    if (thread_.joinable()) {
        std::unique_lock<std::mutex> lock(control_);
        stop_requested_ = true;
        wake_.notify_all();
        // A device write may block; the interrupt makes it return. It is
        // repeated in case the thread started a write just after one.
        while (!thread_done_) {
            lock.unlock();
            if (output_)
                output_->interrupt();
            lock.lock();
            wake_.wait_for(lock, kStopRetry, [this] { return thread_done_; });
        }
        lock.unlock();
        thread_.join();
    }
    output_.reset();
    std::lock_guard<std::mutex> lock(control_);
    stop_requested_ = false;
    pause_requested_ = false;
    seek_request_ = -1;
    const int32_t mode = mode_.load();
    if (mode == MPEGDLL_MODE_PLAYING || mode == MPEGDLL_MODE_PAUSED) {
        if (frozen_)
            clock_.reset(frozen_at_);
        else
            clock_.halt(Clock::now());
        mode_.store(MPEGDLL_MODE_OPENED);
    }
    frozen_ = false;
}

void Player::closeStream()
{
    stopThread();
    decoder_.close();
    std::lock_guard<std::mutex> lock(control_);
    mode_.store(MPEGDLL_MODE_CLOSED);
    clock_ = PlayClock {};
    last_play_ = LastPlay {};
    rate_.store(0);
    layer_.store(0);
    bitrate_.store(0);
    length_ms_.store(0);
}

void Player::open(const char *file_name, int32_t stream_flag, const StreamCallbacks &callbacks)
{
    std::lock_guard<std::mutex> lock(api_);
    if (!initialized_) {
        fail(MPEGDLL_ERROR_MODE);
        return;
    }
    closeStream();
    const int code = stream_flag ? decoder_.openStream(callbacks) : decoder_.openFile(file_name);
    if (code != MPEGDLL_OK) {
        fail(code);
        return;
    }
    rate_.store(static_cast<int32_t>(decoder_.rate()));
    layer_.store(decoder_.layer());
    bitrate_.store(decoder_.bitrate());
    length_ms_.store(toMs(decoder_.length(), decoder_.rate()));
    {
        std::lock_guard<std::mutex> guard(control_);
        clock_ = PlayClock {};
        clock_.rate = decoder_.rate();
        mode_.store(MPEGDLL_MODE_OPENED);
    }
    succeed();
}

int32_t Player::play(int32_t start_pos, int32_t end_pos, volatile uint8_t *end_flag)
{
    std::lock_guard<std::mutex> lock(api_);
    if (!initialized_ || mode_.load() == MPEGDLL_MODE_CLOSED)
        return fail(MPEGDLL_ERROR_MODE);
    stopThread();
    return startPlay(start_pos, end_pos, end_flag);
}

void Player::restart()
{
    std::lock_guard<std::mutex> lock(api_);
    if (!initialized_ || mode_.load() == MPEGDLL_MODE_CLOSED || !last_play_.valid) {
        fail(MPEGDLL_ERROR_MODE);
        return;
    }
    stopThread();
    startPlay(last_play_.start, last_play_.end, last_play_.flag);
}

int Player::startPlay(int32_t start_pos, int32_t end_pos, volatile uint8_t *end_flag)
{
    Job job;
    job.start = toSamples(start_pos);
    job.end = end_pos > 0 ? toSamples(end_pos) : INT64_MAX;
    job.flag = end_flag;
    if (!decoder_.seekable() && job.start < decoder_.position()) {
        if (int code = decoder_.rewind())
            return fail(code);
    }
    std::unique_ptr<Output> output;
    if (device_ == MPEGDLL_DEVICE_PCM_FILE)
        output = std::make_unique<WavFileOutput>(wav_path_);
    else
        output = std::make_unique<DeviceOutput>();
    if (int code = output->open(decoder_.rate(), decoder_.channels()))
        return fail(code);

    setFlag(end_flag, 0);
    last_play_ = LastPlay {true, start_pos, end_pos, end_flag};
    {
        std::lock_guard<std::mutex> lock(control_);
        stop_requested_ = false;
        pause_requested_ = false;
        seek_request_ = -1;
        thread_done_ = false;
        frozen_ = false;
        clock_ = PlayClock {};
        clock_.live = output->live();
        clock_.rate = decoder_.rate();
        const int64_t length = decoder_.length();
        clock_.reset(length >= 0 ? std::min(job.start, length) : job.start);
        mode_.store(MPEGDLL_MODE_PLAYING);
    }
    output_ = std::move(output);
    normal_nice_ = currentNice();
    try {
        thread_ = std::thread(&Player::run, this, job);
    } catch (...) {
        output_->close();
        output_.reset();
        std::lock_guard<std::mutex> lock(control_);
        thread_done_ = true;
        mode_.store(MPEGDLL_MODE_OPENED);
        return fail(MPEGDLL_ERROR_DECODER);
    }
    return succeed();
}

// --- The playing thread ---------------------------------------------------

// What the playing thread keeps from one turn to the next. Only the thread
// uses it.
struct Player::Playing {
    Playing(const Job &what, Decoder &from, Output &to)
        : job(what), decoder(from), output(to), live(to.live()), rate(from.rate()),
          sample_bytes(static_cast<size_t>(from.bytesPerSample())),
          chunk_bytes(live ? static_cast<size_t>(std::max<long>(1, rate * kChunkMs / 1000)) * sample_bytes
                           : SIZE_MAX)
    {
    }

    // Until a stop is seen, the stream or its tail has played, or an error.
    bool goesOn() const { return error == MPEGDLL_OK && !stopped && !completed; }

    // Decodes from `target` on: a seekable stream seeks there, a
    // non-seekable one decodes its way there unheard.
    int moveTo(int64_t target)
    {
        pending = nullptr;
        pending_bytes = 0;
        drained = false;
        skip_until = 0;
        silence_written = 0;
        if (decoder.length() >= 0 && target >= decoder.length()) {
            drained = true;
            return MPEGDLL_OK;
        }
        if (!decoder.seekable()) {
            skip_until = target;
            return MPEGDLL_OK;
        }
        return target == decoder.position() ? MPEGDLL_OK : decoder.seek(target);
    }

    // For the clock, at the next turn: reported under the lock.
    void wrote(size_t bytes, Clock::time_point at)
    {
        wrote_samples = static_cast<int64_t>(bytes / sample_bytes);
        wrote_at = at;
    }

    const Job job;
    Decoder &decoder;
    Output &output;
    const bool live;
    const long rate;
    const size_t sample_bytes;
    const size_t chunk_bytes; // written at most at a time

    int error = MPEGDLL_OK;
    bool stopped = false; // the caller asked for it
    bool completed = false; // played to the end, the device's tail too
    const uint8_t *pending = nullptr; // decoded, not yet written
    size_t pending_bytes = 0;
    bool drained = false; // the decoder gives nothing more up to the end
    int64_t skip_until = 0; // a non-seekable stream's samples before this go unheard
    int64_t silence_written = 0;
    int64_t wrote_samples = 0; // written since the clock last heard of it
    Clock::time_point wrote_at {};
};

void Player::run(Job job)
{
    enterThread();
    Playing playing(job, decoder_, *output_);
    playing.error = playing.moveTo(job.start);
    while (playing.goesOn()) {
        PlayClock clock;
        if (!takeRequests(playing, &clock))
            continue;
        const Clock::time_point now = Clock::now();
        if (playing.live && writeKept(playing, now))
            continue;
        if (playing.pending_bytes == 0 && !playing.drained)
            decodeNext(playing);
        if (playing.pending_bytes > 0)
            writePending(playing, now);
        else if (playing.drained)
            letOutputFinish(playing, clock, now);
    }
    leaveThread(playing);
}

void Player::enterThread()
{
    pthread_setname_np(pthread_self(), "mpegdll-play");
    std::lock_guard<std::mutex> lock(control_);
    play_tid_ = currentThreadId();
    applyPriority(play_tid_, priority_.load(), normal_nice_);
}

bool Player::takeRequests(Playing &playing, PlayClock *clock)
{
    std::unique_lock<std::mutex> lock(control_);
    if (playing.wrote_samples > 0) {
        // A seek asked for meanwhile has set the clock anew.
        if (seek_request_ < 0)
            clock_.wrote(playing.wrote_samples, playing.wrote_at);
        playing.wrote_samples = 0;
    }
    if (stop_requested_) {
        playing.stopped = true;
        return false;
    }
    if (seek_request_ >= 0) {
        const int64_t target = seek_request_;
        seek_request_ = -1;
        clock_.reset(target);
        lock.unlock();
        playing.output.drop();
        playing.error = playing.moveTo(target);
        return false;
    }
    if (pause_requested_) {
        pauseUntilAsked(playing, lock);
        return false;
    }
    *clock = clock_;
    return true;
}

void Player::pauseUntilAsked(Playing &playing, std::unique_lock<std::mutex> &lock)
{
    // Heard up to where the caller paused; what was given after that is
    // given again after the pause.
    const int64_t heard = frozen_ ? std::min(frozen_at_, clock_.written) : clock_.played(Clock::now());
    const int64_t unplayed = clock_.written - heard;
    clock_.reset(heard);
    lock.unlock();
    playing.output.pause(unplayed);
    playing.silence_written = 0;
    lock.lock();
    wake_.wait(lock, [this] { return !pause_requested_ || stop_requested_ || seek_request_ >= 0; });
    if (stop_requested_) {
        playing.stopped = true;
        return;
    }
    if (seek_request_ >= 0)
        return; // taken at the next turn
    lock.unlock();
    if (!playing.output.resume())
        playing.error = MPEGDLL_ERROR_OUTPUT;
}

bool Player::writeKept(Playing &playing, Clock::time_point now)
{
    bool ok = true;
    const size_t kept = playing.output.writeKept(playing.chunk_bytes, &ok);
    if (!ok) {
        playing.error = MPEGDLL_ERROR_OUTPUT;
        return true;
    }
    if (kept == 0)
        return false;
    playing.wrote(kept, now);
    return true;
}

void Player::decodeNext(Playing &playing)
{
    Decoder &decoder = playing.decoder;
    const Job &job = playing.job;
    if (decoder.position() >= job.end) {
        playing.drained = true;
        return;
    }
    const uint8_t *data = nullptr;
    size_t bytes = 0;
    const Decoder::Status status = decoder.next(&data, &bytes, &playing.error);
    if (status == Decoder::Status::Error)
        return;
    if (status == Decoder::Status::End) {
        playing.drained = true;
        return;
    }
    bitrate_.store(decoder.bitrate(), std::memory_order_relaxed);
    const size_t sample_bytes = playing.sample_bytes;
    const int64_t last = decoder.position();
    int64_t first = last - static_cast<int64_t>(bytes / sample_bytes);
    // A non-seekable stream's samples before the start go unheard, and
    // those past the end position are cut off.
    if (last <= playing.skip_until)
        return;
    if (first < playing.skip_until) {
        data += static_cast<size_t>(playing.skip_until - first) * sample_bytes;
        bytes -= static_cast<size_t>(playing.skip_until - first) * sample_bytes;
        first = playing.skip_until;
    }
    if (last > job.end)
        bytes -= static_cast<size_t>(last - std::max(job.end, first)) * sample_bytes;
    playing.pending = data;
    playing.pending_bytes = bytes;
}

void Player::writePending(Playing &playing, Clock::time_point now)
{
    const size_t bytes = std::min(playing.pending_bytes, playing.chunk_bytes);
    if (!playing.output.write(playing.pending, bytes)) {
        playing.error = MPEGDLL_ERROR_OUTPUT;
        return;
    }
    playing.pending += bytes;
    playing.pending_bytes -= bytes;
    playing.wrote(bytes, now);
}

void Player::letOutputFinish(Playing &playing, const PlayClock &clock, Clock::time_point now)
{
    // A file has all it was given, and so has a device that was given nothing
    // since its clock was last set.
    if (!playing.live || !clock.running) {
        playing.completed = true;
        return;
    }
    const long rate = playing.rate;
    const Clock::time_point heard = clock.since +
                                    std::chrono::microseconds((clock.written - clock.anchor) * 1000000 / rate) +
                                    milliseconds(kTailMarginMs);
    // A device plays on what it holds: wait for the clock to say it was
    // heard, writing silence meanwhile.
    const int64_t push_out = static_cast<int64_t>(rate) * kPushOutMs / 1000;
    if (now >= heard && playing.silence_written >= push_out) {
        playing.completed = true;
        return;
    }
    if (playing.silence_written < static_cast<int64_t>(rate) * kTailSilenceMs / 1000) {
        if (!playing.output.writeSilence(playing.chunk_bytes)) {
            playing.error = MPEGDLL_ERROR_OUTPUT;
            return;
        }
        playing.silence_written += static_cast<int64_t>(playing.chunk_bytes / playing.sample_bytes);
        return;
    }
    std::unique_lock<std::mutex> lock(control_);
    wake_.wait_until(lock, std::min(heard, now + milliseconds(kChunkMs)),
                     [this] { return stop_requested_ || pause_requested_ || seek_request_ >= 0; });
}

void Player::leaveThread(Playing &playing)
{
    const int closed = playing.output.close();
    if (playing.completed && playing.error == MPEGDLL_OK)
        playing.error = closed;

    std::lock_guard<std::mutex> lock(control_);
    play_tid_ = 0;
    if (!stop_requested_) {
        // Ended by itself: at its end, or by an error.
        clock_.halt(Clock::now());
        frozen_ = false;
        mode_.store(MPEGDLL_MODE_ENDED);
        if (playing.error != MPEGDLL_OK)
            last_error_.store(playing.error);
        setFlag(playing.job.flag, 1);
    }
    thread_done_ = true;
    wake_.notify_all();
}

void Player::pause(int32_t flag)
{
    std::lock_guard<std::mutex> lock(api_);
    std::unique_lock<std::mutex> control(control_);
    const int32_t mode = mode_.load();
    if (!initialized_ || (mode != MPEGDLL_MODE_PLAYING && mode != MPEGDLL_MODE_PAUSED)) {
        fail(MPEGDLL_ERROR_MODE);
        return;
    }
    if (flag == 0 && mode == MPEGDLL_MODE_PLAYING) {
        pause_requested_ = true;
        frozen_ = true;
        frozen_at_ = clock_.played(Clock::now());
        mode_.store(MPEGDLL_MODE_PAUSED);
        control.unlock();
        if (output_)
            output_->interrupt();
    } else if (flag != 0 && mode == MPEGDLL_MODE_PAUSED) {
        pause_requested_ = false;
        frozen_ = false;
        mode_.store(MPEGDLL_MODE_PLAYING);
        wake_.notify_all();
    }
    succeed();
}

void Player::stop()
{
    std::lock_guard<std::mutex> lock(api_);
    const int32_t mode = mode_.load();
    if (!initialized_ || (mode != MPEGDLL_MODE_PLAYING && mode != MPEGDLL_MODE_PAUSED)) {
        fail(MPEGDLL_ERROR_MODE);
        return;
    }
    stopThread();
    // Too late when it ended by itself meanwhile.
    if (mode_.load() == MPEGDLL_MODE_ENDED)
        fail(MPEGDLL_ERROR_MODE);
    else
        succeed();
}

void Player::close()
{
    std::lock_guard<std::mutex> lock(api_);
    if (!initialized_ || mode_.load() == MPEGDLL_MODE_CLOSED) {
        fail(MPEGDLL_ERROR_MODE);
        return;
    }
    closeStream();
    succeed();
}

void Player::setPriority(int32_t level)
{
    std::lock_guard<std::mutex> lock(api_);
    if (!initialized_) {
        fail(MPEGDLL_ERROR_MODE);
        return;
    }
    priority_.store(level);
    {
        // The thread clears its id under this lock before it ends, so the
        // id names it while the lock is held.
        std::lock_guard<std::mutex> control(control_);
        if (play_tid_ != 0)
            applyPriority(play_tid_, level, normal_nice_);
    }
    succeed();
}

void Player::setOutputDevice(int32_t device, const char *file_name)
{
    std::lock_guard<std::mutex> lock(api_);
    if (!initialized_) {
        fail(MPEGDLL_ERROR_MODE);
        return;
    }
    if (device == MPEGDLL_DEVICE_DEFAULT) {
        device_ = device;
        succeed();
        return;
    }
    if (device != MPEGDLL_DEVICE_PCM_FILE || !file_name || !*file_name) {
        fail(MPEGDLL_ERROR_OUTPUT);
        return;
    }
    // Chosen even when the file cannot be made there, so that the next Play
    // fails rather than plays aloud.
    device_ = device;
    wav_path_ = file_name;
    if (!wavPathUsable(wav_path_)) {
        fail(MPEGDLL_ERROR_OUTPUT);
        return;
    }
    succeed();
}

int32_t Player::frequency()
{
    return query(rate_.load());
}

int32_t Player::bitrate()
{
    return query(bitrate_.load(std::memory_order_relaxed));
}

int32_t Player::layer()
{
    return query(layer_.load());
}

int32_t Player::mode()
{
    succeed();
    return mode_.load();
}

int32_t Player::currentPos()
{
    int64_t played = 0;
    long rate = 0;
    {
        std::lock_guard<std::mutex> lock(control_);
        played = frozen_ ? frozen_at_ : clock_.played(Clock::now());
        rate = clock_.rate;
    }
    return query(toMs(played, rate));
}

int32_t Player::length()
{
    return query(length_ms_.load());
}

void Player::resetMode()
{
    std::lock_guard<std::mutex> lock(api_);
    const int32_t mode = mode_.load();
    if (!initialized_ || (mode != MPEGDLL_MODE_ENDED && mode != MPEGDLL_MODE_OPENED)) {
        fail(MPEGDLL_ERROR_MODE);
        return;
    }
    if (mode == MPEGDLL_MODE_ENDED) {
        stopThread();
        std::lock_guard<std::mutex> control(control_);
        mode_.store(MPEGDLL_MODE_OPENED);
    }
    succeed();
}

int32_t Player::seek(int32_t position)
{
    std::lock_guard<std::mutex> lock(api_);
    const int32_t mode = mode_.load();
    if (!initialized_ || mode == MPEGDLL_MODE_CLOSED)
        return fail(MPEGDLL_ERROR_MODE);
    if (!decoder_.seekable())
        return fail(MPEGDLL_ERROR_NOT_SEEKABLE);
    int64_t sample = toSamples(position);
    if (decoder_.length() >= 0)
        sample = std::min(sample, decoder_.length());
    std::unique_lock<std::mutex> control(control_);
    clock_.reset(sample);
    frozen_at_ = sample;
    if (mode_.load() == MPEGDLL_MODE_PLAYING || mode_.load() == MPEGDLL_MODE_PAUSED) {
        seek_request_ = sample;
        wake_.notify_all();
        control.unlock();
        if (output_)
            output_->interrupt();
    }
    return succeed();
}

} // namespace mpegdll

// Where decoded samples go: the default audio device through libout123, or a
// WAV file. Both take 16-bit signed samples in the machine's byte order.
#ifndef MPEGDLL_OUTPUT_H
#define MPEGDLL_OUTPUT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct out123_struct;

namespace mpegdll {

class Output {
public:
    virtual ~Output() = default;

    // MPEGDLL_OK, or MPEGDLL_ERROR_OUTPUT when the output cannot be opened.
    virtual int open(long rate, int channels) = 0;
    // Writes whole samples; a device blocks while its buffer is full.
    // false when the output failed.
    virtual bool write(const uint8_t *data, size_t bytes) = 0;
    // Finishes: a file gets its final header, a device forgets what it
    // still holds (the player waits for it to play out first where it
    // should be heard). MPEGDLL_OK or MPEGDLL_ERROR_OUTPUT.
    virtual int close() = 0;

    // A device plays in real time; a file takes samples as fast as they come.
    virtual bool live() const { return false; }
    // Device only: forgets what the device holds, keeping the last
    // `unplayed` samples written to be written once more after resume().
    virtual void pause(int64_t /*unplayed*/) {}
    virtual bool resume() { return true; }
    // Device only: forgets what the device holds and what pause() kept.
    virtual void drop() {}
    // Device only: writes up to max_bytes of what pause() kept; the number
    // of bytes written (0 when nothing is kept, or on failure with *ok false).
    virtual size_t writeKept(size_t /*max_bytes*/, bool *ok) { *ok = true; return 0; }
    // Device only: writes silence that pause() does not keep.
    virtual bool writeSilence(size_t /*bytes*/) { return true; }
    // Device only, from any thread: makes a write that blocks return soon.
    virtual void interrupt() {}
};

// The default audio device: PulseAudio where a server runs, else ALSA or OSS.
class DeviceOutput : public Output {
public:
    DeviceOutput();
    ~DeviceOutput() override;

    int open(long rate, int channels) override;
    bool write(const uint8_t *data, size_t bytes) override;
    int close() override;
    bool live() const override { return true; }
    void pause(int64_t unplayed) override;
    bool resume() override;
    void drop() override;
    size_t writeKept(size_t max_bytes, bool *ok) override;
    bool writeSilence(size_t bytes) override;
    void interrupt() override;

private:
    bool play(const uint8_t *data, size_t bytes);
    void remember(const uint8_t *data, size_t bytes);

    // Guards the handle against interrupt() from the caller's thread; the
    // playing thread holds it for every call but out123_play, which only
    // interrupt() may overlap.
    std::mutex device_;
    out123_struct *handle_ = nullptr;
    bool interruptible_ = false;
    size_t sample_bytes_ = 4;

    // The latest samples written, to write again after a pause: a ring.
    std::vector<uint8_t> ring_;
    size_t ring_start_ = 0;
    size_t ring_fill_ = 0;
    std::vector<uint8_t> kept_;
    size_t kept_done_ = 0;
    std::vector<uint8_t> silence_;
    std::vector<uint8_t> scratch_;
};

// A RIFF WAVE file of 16-bit little-endian PCM.
class WavFileOutput : public Output {
public:
    explicit WavFileOutput(std::string path);
    ~WavFileOutput() override;

    int open(long rate, int channels) override;
    bool write(const uint8_t *data, size_t bytes) override;
    int close() override;

private:
    bool writeHeader();

    std::string path_;
    std::FILE *file_ = nullptr;
    long rate_ = 0;
    int channels_ = 0;
    uint64_t data_bytes_ = 0;
    bool failed_ = false;
};

// Whether a WAV file could be made at the path: its folder exists and may
// be written.
bool wavPathUsable(const std::string &path);

} // namespace mpegdll

#endif

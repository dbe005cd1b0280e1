/*
 * Sends decoded 16-bit samples either to the default sound device through libout123 or into a WAV
 * file. DeviceOutput copies every chunk the device accepts into a ring holding the last few
 * seconds. pause() turns the unplayed tail of that ring into a kept buffer, and writeKept() plays
 * it again after resume(), ahead of new samples. Its mutex lets interrupt() come from another
 * thread while the playing thread blocks in out123_play. WavFileOutput writes a header at open,
 * appends little-endian samples, and on close seeks back to write the header again with the final
 * data length.
 */
#include "Output.h"

#include "mpegdll.h"

#include <out123.h>

#include <algorithm>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace mpegdll {

namespace {

// The drivers tried for the default device, in order. libout123's own list
// goes on to drivers that, with no sound server and no sound card, take
// seconds to give up or accept samples without ever playing them.
constexpr const char *kDrivers = "pulse,alsa,oss";

// Seconds of the latest samples a device output keeps to write again after
// a pause: more than the device buffers.
constexpr int kKeptSeconds = 3;

} // namespace

// --- DeviceOutput ---------------------------------------------------------

DeviceOutput::DeviceOutput() = default;

DeviceOutput::~DeviceOutput()
{
    close();
}

int DeviceOutput::open(long rate, int channels)
{
    std::lock_guard<std::mutex> lock(device_);
    handle_ = out123_new();
    if (!handle_)
        return MPEGDLL_ERROR_OUTPUT;
    out123_param2(handle_, OUT123_ADD_FLAGS, OUT123_QUIET, 0.0, nullptr);
    if (out123_open(handle_, kDrivers, nullptr) != 0 ||
        out123_start(handle_, rate, channels, MPG123_ENC_SIGNED_16) != 0) {
        out123_del(handle_);
        handle_ = nullptr;
        return MPEGDLL_ERROR_OUTPUT;
    }
    // A PulseAudio stream may be flushed while another thread waits in a
    // write, which then returns at once; the other drivers block no longer
    // than one write.
    char *driver = nullptr;
    interruptible_ = out123_driver_info(handle_, &driver, nullptr) == 0 && driver &&
                     std::strcmp(driver, "pulse") == 0;
    sample_bytes_ = static_cast<size_t>(channels) * 2;
    // The ring holds kKeptSeconds of samples: at 44100 Hz stereo, sample_bytes_ is 4 and the ring
    // is 44100 × 3 × 4 = 529200 bytes.
    ring_.assign(static_cast<size_t>(rate) * kKeptSeconds * sample_bytes_, 0);
    ring_start_ = 0;
    ring_fill_ = 0;
    // A fresh open replays nothing kept from an earlier pause.
    kept_.clear();
    kept_done_ = 0;
    return MPEGDLL_OK;
}

bool DeviceOutput::play(const uint8_t *data, size_t bytes)
{
    // out123_play may change the samples in place (byte order, muting): it
    // gets a copy.
    scratch_.assign(data, data + bytes);
    // A short count counts as failure, so write() does not remember samples the device did not
    // take.
    return out123_play(handle_, scratch_.data(), bytes) == bytes;
}

bool DeviceOutput::write(const uint8_t *data, size_t bytes)
{
    if (!handle_)
        return false;
    if (!play(data, bytes))
        return false;
    remember(data, bytes);
    return true;
}

bool DeviceOutput::writeSilence(size_t bytes)
{
    if (!handle_)
        return false;
    silence_.assign(bytes, 0);
    return out123_play(handle_, silence_.data(), bytes) == bytes;
}

void DeviceOutput::remember(const uint8_t *data, size_t bytes)
{
    const size_t capacity = ring_.size();
    if (capacity == 0)
        return;
    // A chunk at least as large as the ring fills it with its own last bytes. With capacity 100
    // and 130 bytes, bytes 30..129 land at 0..99, with start 0 and fill 100.
    if (bytes >= capacity) {
        std::memcpy(ring_.data(), data + (bytes - capacity), capacity);
        ring_start_ = 0;
        ring_fill_ = capacity;
        return;
    }
    // Otherwise the chunk goes at the ring's end and wraps to the front. With capacity 100, start
    // 90, fill 5 and 20 bytes: end is 95, the first 5 bytes go to 95..99, the other 15 to 0..14,
    // and fill becomes 25.
    size_t end = (ring_start_ + ring_fill_) % capacity;
    size_t first = std::min(bytes, capacity - end);
    std::memcpy(ring_.data() + end, data, first);
    std::memcpy(ring_.data(), data + first, bytes - first);
    ring_fill_ += bytes;
    // Past capacity, the oldest bytes were overwritten, so start moves beyond them. With start 10,
    // fill 95 and 20 bytes: fill 115 gives start 25 and fill 100.
    if (ring_fill_ > capacity) {
        ring_start_ = (ring_start_ + (ring_fill_ - capacity)) % capacity;
        ring_fill_ = capacity;
    }
}

void DeviceOutput::pause(int64_t unplayed)
{
    std::lock_guard<std::mutex> lock(device_);
    // unplayed counts samples: 1000 stereo samples want 4000 bytes, cut down to what the ring
    // holds.
    const size_t wanted = unplayed > 0 ? static_cast<size_t>(unplayed) * sample_bytes_ : 0;
    const size_t keep = std::min(wanted, ring_fill_);
    // What is still to be heard, in front of anything kept before.
    std::vector<uint8_t> kept;
    kept.reserve(keep + (kept_.size() - kept_done_));
    const size_t capacity = ring_.size();
    // The newest keep bytes are copied oldest first, so they play again in their first order.
    for (size_t i = ring_fill_ - keep; i < ring_fill_; ++i)
        kept.push_back(ring_[(ring_start_ + i) % capacity]);
    kept.insert(kept.end(), kept_.begin() + static_cast<std::ptrdiff_t>(kept_done_), kept_.end());
    kept_ = std::move(kept);
    kept_done_ = 0;
    // The ring is emptied, so a second pause before any new write takes nothing from it and keeps
    // only the remainder of kept_.
    ring_start_ = 0;
    ring_fill_ = 0;
    if (handle_) {
        out123_drop(handle_);
        out123_pause(handle_);
    }
}

bool DeviceOutput::resume()
{
    std::lock_guard<std::mutex> lock(device_);
    if (!handle_)
        return false;
    out123_continue(handle_);
    return true;
}

void DeviceOutput::drop()
{
    std::lock_guard<std::mutex> lock(device_);
    // Unlike pause(), nothing is kept for writeKept() to play.
    kept_.clear();
    kept_done_ = 0;
    ring_start_ = 0;
    ring_fill_ = 0;
    if (handle_)
        out123_drop(handle_);
}

size_t DeviceOutput::writeKept(size_t max_bytes, bool *ok)
{
    *ok = true;
    size_t bytes = std::min(max_bytes, kept_.size() - kept_done_);
    // Rounded down to whole samples: with 4 bytes per sample, 4097 becomes 4096. Any zero result,
    // even one from a small max_bytes, empties kept_.
    bytes -= bytes % sample_bytes_;
    if (bytes == 0) {
        kept_.clear();
        kept_done_ = 0;
        return 0;
    }
    // write() remembers the samples again, for a pause to come.
    std::vector<uint8_t> chunk(kept_.begin() + static_cast<std::ptrdiff_t>(kept_done_),
                               kept_.begin() + static_cast<std::ptrdiff_t>(kept_done_ + bytes));
    // kept_done_ moves on before the write, so a chunk that fails is not tried again.
    kept_done_ += bytes;
    if (!write(chunk.data(), bytes)) {
        *ok = false;
        return 0;
    }
    return bytes;
}

void DeviceOutput::interrupt()
{
    std::lock_guard<std::mutex> lock(device_);
    if (handle_ && interruptible_)
        out123_drop(handle_);
}

int DeviceOutput::close()
{
    std::lock_guard<std::mutex> lock(device_);
    if (!handle_)
        return MPEGDLL_OK;
    // Dropping first discards what the device still buffers, as Output::close promises.
    out123_drop(handle_);
    out123_close(handle_);
    out123_del(handle_);
    handle_ = nullptr;
    return MPEGDLL_OK;
}

// --- WavFileOutput --------------------------------------------------------

namespace {

void put16(uint8_t *at, uint32_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void put32(uint8_t *at, uint32_t value)
{
    // Low half first, so the value is little-endian on any machine: 0x12345678 is stored as 78 56
    // 34 12.
    put16(at, value & 0xffff);
    put16(at + 2, value >> 16);
}

constexpr uint32_t kHeaderBytes = 44;

} // namespace

WavFileOutput::WavFileOutput(std::string path) : path_(std::move(path)) {}

WavFileOutput::~WavFileOutput()
{
    close();
}

int WavFileOutput::open(long rate, int channels)
{
    if (path_.empty())
        return MPEGDLL_ERROR_OUTPUT;
    struct stat info {};
    if (stat(path_.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return MPEGDLL_ERROR_OUTPUT;
    file_ = std::fopen(path_.c_str(), "wb");
    if (!file_)
        return MPEGDLL_ERROR_OUTPUT;
    // A 64 KiB buffer gathers the many small sample writes before they reach the file.
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 16);
    rate_ = rate;
    channels_ = channels;
    data_bytes_ = 0;
    failed_ = false;
    if (!writeHeader()) {
        std::fclose(file_);
        file_ = nullptr;
        return MPEGDLL_ERROR_OUTPUT;
    }
    return MPEGDLL_OK;
}

bool WavFileOutput::writeHeader()
{
    // The data size is capped so that the RIFF size, data + 36, still fits in 32 bits; a longer
    // file gets the cap.
    const uint32_t limit = 0xffffffffu - kHeaderBytes;
    const uint32_t data = data_bytes_ > limit ? limit : static_cast<uint32_t>(data_bytes_);
    const uint32_t block = static_cast<uint32_t>(channels_) * 2;
    uint8_t header[kHeaderBytes];
    std::memcpy(header, "RIFF", 4);
    // The RIFF size leaves out the 8 bytes of "RIFF" and the size field itself.
    put32(header + 4, kHeaderBytes - 8 + data);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    put32(header + 16, 16);
    put16(header + 20, 1); // PCM
    put16(header + 22, static_cast<uint32_t>(channels_));
    put32(header + 24, static_cast<uint32_t>(rate_));
    // Bytes per second, rate × block: 44100 Hz stereo gives 44100 × 4 = 176400.
    put32(header + 28, static_cast<uint32_t>(rate_) * block);
    put16(header + 32, block);
    put16(header + 34, 16);
    std::memcpy(header + 36, "data", 4);
    put32(header + 40, data);
    return std::fwrite(header, 1, sizeof header, file_) == sizeof header;
}

bool WavFileOutput::write(const uint8_t *data, size_t bytes)
{
    if (!file_ || failed_)
        return false;
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    // On a big-endian machine each 16-bit sample is swapped in a copy, leaving the caller's bytes
    // as they were.
    std::vector<uint8_t> swapped(data, data + bytes);
    for (size_t i = 0; i + 1 < bytes; i += 2)
        std::swap(swapped[i], swapped[i + 1]);
    data = swapped.data();
#endif
    if (std::fwrite(data, 1, bytes, file_) != bytes) {
        // failed_ stays set: later writes fail and close() reports an error.
        failed_ = true;
        return false;
    }
    data_bytes_ += bytes;
    return true;
}

int WavFileOutput::close()
{
    if (!file_)
        return MPEGDLL_OK;
    bool ok = !failed_ && std::fflush(file_) == 0;
    // At open the header had a data length of zero; now that data_bytes_ is known it is written
    // again at the start of the file.
    ok = ok && std::fseek(file_, 0, SEEK_SET) == 0 && writeHeader();
    // fclose comes first in the expression, so the file is closed even when an earlier step
    // failed.
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    return ok ? MPEGDLL_OK : MPEGDLL_ERROR_OUTPUT;
}

bool wavPathUsable(const std::string &path)
{
    if (path.empty() || path.back() == '/')
        return false;
    const size_t slash = path.rfind('/');
    // 'song.wav' gives '.', '/song.wav' gives '/', and 'a/b/song.wav' gives 'a/b'.
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || access(folder.c_str(), W_OK) != 0)
        return false;
    // An existing regular file passes, since open() truncates it; only a folder at the path is
    // refused.
    return !(stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode));
}

} // namespace mpegdll

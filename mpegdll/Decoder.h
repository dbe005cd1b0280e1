// The decoding half of the player: an MPEG audio stream read from a file or
// through the caller's six callbacks, decoded by libmpg123 into 16-bit signed
// samples at the stream's own rate and channel count.
#ifndef MPEGDLL_DECODER_H
#define MPEGDLL_DECODER_H

#include "mpegdll.h"

#include <cstddef>
#include <cstdint>
#include <memory>

struct mpg123_handle_struct;

namespace mpegdll {

struct StreamCallbacks {
    mpegdll_open_cb open = nullptr;
    mpegdll_close_cb close = nullptr;
    mpegdll_restart_cb restart = nullptr;
    mpegdll_read_cb read = nullptr;
    mpegdll_seek_cb seek = nullptr;
    mpegdll_size_cb size = nullptr;
    void *user = nullptr;
};

// One open stream. Not thread-safe: one thread uses it at a time.
class Decoder {
public:
    Decoder();
    ~Decoder();
    Decoder(const Decoder &) = delete;
    Decoder &operator=(const Decoder &) = delete;

    // Each returns an MPEGDLL_ERROR_... code, MPEGDLL_OK when the stream is
    // open. A stream that is open already is closed first.
    int openFile(const char *path);
    int openStream(const StreamCallbacks &callbacks);
    void close();

    bool isOpen() const { return handle_ != nullptr; }
    bool seekable() const { return seekable_; }
    long rate() const { return rate_; }
    int channels() const { return channels_; }
    int bytesPerSample() const { return channels_ * 2; }
    int layer() const { return layer_; }
    // Of the frame decoded last (of the first frame before decoding).
    int bitrate() const { return bitrate_; }
    // Samples per channel in the whole stream; -1 when unknown.
    int64_t length() const { return length_; }
    // Index of the sample the next decoded chunk starts with.
    int64_t position() const { return position_; }

    // Moves a seekable stream to the sample; MPEGDLL_OK or an error code.
    int seek(int64_t sample);
    // Brings a non-seekable stream back to its start through the restart
    // callback; MPEGDLL_ERROR_NOT_SEEKABLE when that cannot be done.
    int rewind();

    enum class Status { Data, End, Error };
    // Decodes the next chunk: on Data, *data and *bytes name samples that
    // stay valid until the next call; on Error, *error holds the code.
    Status next(const uint8_t **data, size_t *bytes, int *error);

private:
    struct Io;

    int startHandle();
    int finishOpen();
    int readFormat();
    int failureCode() const;

    mpg123_handle_struct *handle_ = nullptr;
    std::unique_ptr<Io> io_;
    bool seekable_ = false;
    long rate_ = 0;
    int channels_ = 0;
    int layer_ = 0;
    int bitrate_ = 0;
    int64_t length_ = -1;
    int64_t position_ = 0;
};

} // namespace mpegdll

#endif

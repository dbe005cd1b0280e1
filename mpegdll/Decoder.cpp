#include "Decoder.h"

#include <mpg123.h>

#include <cerrno>
#include <climits>
#include <sys/stat.h>

namespace mpegdll {

namespace {

// A decoder that keeps answering without samples is broken input: this many
// empty answers in a row end the stream with a decoder error.
constexpr int kMaxEmptyAnswers = 4096;

// Once a stream has shown its first frame, damage this long is skipped in
// search of the next one. Before that, libmpg123's own short limit holds, so
// that what is no MPEG audio at all fails to open at once.
constexpr long kResyncLimit = 64 * 1024;

} // namespace

// The caller's stream as libmpg123 sees it: read and lseek on a handle.
struct Decoder::Io {
    StreamCallbacks callbacks;
    void *context = nullptr;
    bool opened = false;
    bool nonseekable = false;
    bool failed = false; // a read callback reported an error

    static mpg123_ssize_t read(void *handle, void *buffer, size_t count)
    {
        Io *io = static_cast<Io *>(handle);
        const int32_t wanted = count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
        int32_t got = 0;
        uint8_t result = 0;
        io->callbacks.read(io->callbacks.user, io->context, buffer, wanted, &got, &result);
        if (!result || got < 0 || got > wanted) {
            io->failed = true;
            errno = EIO;
            return -1;
        }
        return got;
    }

    static off_t seek(void *handle, off_t offset, int whence)
    {
        Io *io = static_cast<Io *>(handle);
        if (io->nonseekable || offset < INT32_MIN || offset > INT32_MAX || whence < 0 || whence > 2) {
            errno = ESPIPE;
            return -1;
        }
        int32_t result = -1;
        io->callbacks.seek(io->callbacks.user, io->context, static_cast<int32_t>(offset), whence, &result);
        if (result < 0) {
            errno = ESPIPE;
            return -1;
        }
        return result;
    }

    int32_t size() const
    {
        if (!callbacks.size)
            return -1;
        int32_t result = -1;
        callbacks.size(callbacks.user, context, &result);
        return result;
    }
};

Decoder::Decoder() = default;

Decoder::~Decoder()
{
    close();
}

void Decoder::close()
{
    if (handle_) {
        mpg123_close(handle_);
        mpg123_delete(handle_);
        handle_ = nullptr;
    }
    if (io_ && io_->opened && io_->callbacks.close)
        io_->callbacks.close(io_->callbacks.user, io_->context);
    io_.reset();
    seekable_ = false;
    rate_ = 0;
    channels_ = 0;
    layer_ = 0;
    bitrate_ = 0;
    length_ = -1;
    position_ = 0;
}

int Decoder::startHandle()
{
    int error = MPG123_OK;
    handle_ = mpg123_new(nullptr, &error);
    if (!handle_)
        return MPEGDLL_ERROR_DECODER;
    mpg123_param2(handle_, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    return MPEGDLL_OK;
}

int Decoder::openFile(const char *path)
{
    close();
    // Only regular files: a folder cannot be read and a FIFO could block
    // the caller forever.
    struct stat info {};
    if (!path || !*path || stat(path, &info) != 0 || !S_ISREG(info.st_mode))
        return MPEGDLL_ERROR_INPUT;
    if (int code = startHandle())
        return code;
    if (mpg123_open(handle_, path) != MPG123_OK) {
        close();
        return MPEGDLL_ERROR_INPUT;
    }
    seekable_ = true;
    return finishOpen();
}

int Decoder::openStream(const StreamCallbacks &callbacks)
{
    close();
    io_ = std::make_unique<Io>();
    io_->callbacks = callbacks;
    uint8_t nonseekable = 0;
    if (callbacks.open)
        callbacks.open(callbacks.user, &nonseekable, &io_->context);
    io_->opened = true;
    io_->nonseekable = nonseekable != 0 || !callbacks.seek;
    if (!callbacks.read) {
        close();
        return MPEGDLL_ERROR_INPUT;
    }
    if (int code = startHandle()) {
        close();
        return code;
    }
    if (io_->nonseekable) {
        // No peeking at the end and a little look-ahead buffer instead of
        // seeking back while looking for the first frame.
        mpg123_param2(handle_, MPG123_ADD_FLAGS, MPG123_NO_PEEK_END | MPG123_SEEKBUFFER, 0.0);
    }
    if (mpg123_replace_reader_handle(handle_, &Io::read, &Io::seek, nullptr) != MPG123_OK) {
        close();
        return MPEGDLL_ERROR_DECODER;
    }
    if (mpg123_open_handle(handle_, io_.get()) != MPG123_OK) {
        close();
        return MPEGDLL_ERROR_INPUT;
    }
    seekable_ = !io_->nonseekable;
    if (io_->nonseekable) {
        const int32_t size = io_->size();
        if (size > 0)
            mpg123_set_filesize(handle_, size);
    }
    return finishOpen();
}

int Decoder::readFormat()
{
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_getformat(handle_, &rate, &channels, &encoding) != MPG123_OK)
        return failureCode();
    if (rate <= 0 || (channels != 1 && channels != 2))
        return MPEGDLL_ERROR_INPUT;
    // Always 16-bit signed at the stream's own rate and channel count, even
    // should a later part of the stream change them.
    if (mpg123_format_none(handle_) != MPG123_OK ||
        mpg123_format(handle_, rate, channels, MPG123_ENC_SIGNED_16) != MPG123_OK)
        return MPEGDLL_ERROR_DECODER;
    rate_ = rate;
    channels_ = channels;
    mpg123_frameinfo2 info {};
    if (mpg123_info2(handle_, &info) == MPG123_OK) {
        layer_ = info.layer;
        bitrate_ = info.bitrate;
    }
    position_ = 0;
    return MPEGDLL_OK;
}

int Decoder::finishOpen()
{
    if (int code = readFormat()) {
        close();
        return code;
    }
    const off_t length = mpg123_length(handle_);
    length_ = length >= 0 ? static_cast<int64_t>(length) : -1;
    mpg123_param2(handle_, MPG123_RESYNC_LIMIT, kResyncLimit, 0.0);
    return MPEGDLL_OK;
}

int Decoder::failureCode() const
{
    if (io_ && io_->failed)
        return MPEGDLL_ERROR_INPUT;
    switch (mpg123_errcode(handle_)) {
    case MPG123_OUT_OF_MEM:
    case MPG123_NO_BUFFERS:
    case MPG123_BAD_DECODER_SETUP:
    case MPG123_BAD_OUTFORMAT:
        return MPEGDLL_ERROR_DECODER;
    case MPG123_ERR_READER:
    case MPG123_BAD_FILE:
    case MPG123_NO_READER:
        return MPEGDLL_ERROR_INPUT;
    default:
        // Data that is no MPEG audio, or ends before the first frame.
        return MPEGDLL_ERROR_INPUT;
    }
}

int Decoder::seek(int64_t sample)
{
    if (!handle_)
        return MPEGDLL_ERROR_MODE;
    if (!seekable_)
        return MPEGDLL_ERROR_NOT_SEEKABLE;
    const off_t reached = mpg123_seek(handle_, static_cast<off_t>(sample), SEEK_SET);
    if (reached < 0)
        return io_ && io_->failed ? MPEGDLL_ERROR_INPUT : MPEGDLL_ERROR_DECODER;
    position_ = reached;
    return MPEGDLL_OK;
}

int Decoder::rewind()
{
    if (!handle_)
        return MPEGDLL_ERROR_MODE;
    if (seekable_)
        return seek(0);
    if (!io_ || !io_->callbacks.restart)
        return MPEGDLL_ERROR_NOT_SEEKABLE;
    uint8_t result = 0;
    io_->callbacks.restart(io_->callbacks.user, io_->context, &result);
    if (!result)
        return MPEGDLL_ERROR_NOT_SEEKABLE;
    // The stream starts over: so does the decoder, keeping its settings.
    mpg123_close(handle_);
    io_->failed = false;
    if (mpg123_open_handle(handle_, io_.get()) != MPG123_OK)
        return MPEGDLL_ERROR_INPUT;
    const int32_t size = io_->size();
    if (size > 0)
        mpg123_set_filesize(handle_, size);
    const long rate = rate_;
    const int channels = channels_;
    if (int code = readFormat())
        return code;
    if (rate_ != rate || channels_ != channels)
        return MPEGDLL_ERROR_INPUT;
    return MPEGDLL_OK;
}

Decoder::Status Decoder::next(const uint8_t **data, size_t *bytes, int *error)
{
    *data = nullptr;
    *bytes = 0;
    *error = MPEGDLL_OK;
    if (!handle_) {
        *error = MPEGDLL_ERROR_MODE;
        return Status::Error;
    }
    for (int empty = 0; empty < kMaxEmptyAnswers; ++empty) {
        off_t frame = 0;
        unsigned char *audio = nullptr;
        size_t size = 0;
        const int result = mpg123_decode_frame(handle_, &frame, &audio, &size);
        if (result == MPG123_OK) {
            if (size == 0 || !audio)
                continue;
            mpg123_frameinfo2 info {};
            if (mpg123_info2(handle_, &info) == MPG123_OK)
                bitrate_ = info.bitrate;
            // Whole samples only.
            size -= size % static_cast<size_t>(bytesPerSample());
            *data = audio;
            *bytes = size;
            position_ += static_cast<int64_t>(size / static_cast<size_t>(bytesPerSample()));
            return Status::Data;
        }
        if (result == MPG123_NEW_FORMAT)
            continue; // the format is fixed at open; libmpg123 converts to it
        if (result == MPG123_DONE || result == MPG123_NEED_MORE) {
            if (io_ && io_->failed) {
                // libmpg123 takes a failed read for the end of the stream.
                *error = MPEGDLL_ERROR_INPUT;
                return Status::Error;
            }
            return Status::End;
        }
        *error = failureCode();
        return Status::Error;
    }
    *error = MPEGDLL_ERROR_DECODER;
    return Status::Error;
}

} // namespace mpegdll

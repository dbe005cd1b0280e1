/*
 * Gathers the helpers behind the libmpegdll tests. Library looks up each entry by name with dlopen
 * and dlsym, and Lib keeps a single instance for the process. Test audio comes from sox, lame and
 * mpg123 commands run through Run and written into a temp folder. ReadWav parses the decoded
 * files, and the waiting helpers poll every 2 ms against a steady clock. MemoryStream serves a
 * byte vector through static callbacks that find the object through the user pointer and share the
 * position and the hold and fail settings under one mutex.
 */
#include "MpegdllTestSupport.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace mpegtest {

namespace {

template <typename T>
void Resolve(void *handle, const char *name, T &entry, std::string &error)
{
    // The dlsym result is cast to the field's function-pointer type. A missing symbol leaves
    // nullptr and appends "missing NAME", separated by ", ".
    entry = reinterpret_cast<T>(dlsym(handle, name));
    if (!entry)
        error += std::string(error.empty() ? "" : ", ") + "missing " + name;
}

uint16_t Get16(const uint8_t *at)
{
    // Little-endian: the bytes 0x34 0x12 give 0x1234.
    return static_cast<uint16_t>(at[0] | at[1] << 8);
}

uint32_t Get32(const uint8_t *at)
{
    // The low half comes from at[0..1] and the high half from at[2..3]: 01 00 02 00 gives
    // 0x00020001.
    return Get16(at) | static_cast<uint32_t>(Get16(at + 2)) << 16;
}

struct TempFolder {
    std::string path;
    TempFolder()
    {
        char name[] = "/tmp/mpegdll-test-XXXXXX";
        // mkdtemp creates the folder and replaces the six X's in place. On failure path stays
        // empty and the destructor removes nothing.
        if (mkdtemp(name))
            path = name;
    }
    ~TempFolder()
    {
        if (!path.empty()) {
            std::error_code ignored;
            // The error_code overload keeps removal problems at static destruction from throwing.
            std::filesystem::remove_all(path, ignored);
        }
    }
};

} // namespace

Library::Library(const std::string &path)
{
    // RTLD_NOW resolves the library's own undefined symbols at load, so a missing dependency fails
    // here with dlerror's text. RTLD_LOCAL keeps its symbols out of the global scope.
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *why = dlerror();
        error = why ? why : "dlopen failed";
        return;
    }
    // Every lookup runs even after one fails, so error names all the missing entries at once.
    Resolve(handle, "init", init, error);
    Resolve(handle, "deinit", deinit, error);
    Resolve(handle, "Open", Open, error);
    Resolve(handle, "Pause", Pause, error);
    Resolve(handle, "Stop", Stop, error);
    Resolve(handle, "Play", Play, error);
    Resolve(handle, "Restart", Restart, error);
    Resolve(handle, "SetPriority", SetPriority, error);
    Resolve(handle, "SetOutputDevice", SetOutputDevice, error);
    Resolve(handle, "Close", Close, error);
    Resolve(handle, "GetFrequency", GetFrequency, error);
    Resolve(handle, "GetBitrate", GetBitrate, error);
    Resolve(handle, "GetLayer", GetLayer, error);
    Resolve(handle, "GetPlayerMode", GetPlayerMode, error);
    Resolve(handle, "GetCurrentPos", GetCurrentPos, error);
    Resolve(handle, "GetLength", GetLength, error);
    Resolve(handle, "ResetPlayerMode", ResetPlayerMode, error);
    Resolve(handle, "Seek", Seek, error);
    Resolve(handle, "LastError", LastError, error);
}

Library::~Library()
{
    // Left loaded: the process ends soon, and the library stops its thread
    // when it is unloaded then.
}

Library &Lib()
{
    // Never deleted, so ~Library never runs and the library stays loaded until the process exits.
    // The local static is made on the first call only.
    static Library *library = new Library(MPEGDLL_LIBRARY);
    return *library;
}

const std::vector<std::string> &EntryNames()
{
    // Same order as the Library fields and the Resolve calls.
    static const std::vector<std::string> names = {
        "init", "deinit", "Open", "Pause", "Stop", "Play", "Restart", "SetPriority", "SetOutputDevice", "Close",
        "GetFrequency", "GetBitrate", "GetLayer", "GetPlayerMode", "GetCurrentPos", "GetLength",
        "ResetPlayerMode", "Seek", "LastError"};
    return names;
}

const std::string &TempDir()
{
    // Made on first use and removed with its contents at static destruction.
    static TempFolder folder;
    return folder.path;
}

std::string TempPath(const std::string &name)
{
    return TempDir() + "/" + name;
}

std::vector<uint8_t> ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file; a file that cannot be opened gives an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteFile(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // False when opening or writing failed.
    return static_cast<bool>(out);
}

std::string Tone(double hertz, double seconds, int rate, int channels, int kbps)
{
    // The lock guards the cache and also serialises the sox and lame runs, so two threads asking
    // for the same tone make it once.
    static std::mutex mutex;
    static std::map<std::string, std::string> made;
    std::ostringstream key;
    // The key also names the files: Tone(440, 1) gives "tone-440hz-1s-44100-2ch-128", with .wav
    // and .mp3 beside each other.
    key << "tone-" << hertz << "hz-" << seconds << "s-" << rate << "-" << channels << "ch-" << kbps;
    std::lock_guard<std::mutex> lock(mutex);
    auto found = made.find(key.str());
    if (found != made.end())
        return found->second;
    const std::string wav = TempPath(key.str() + ".wav");
    const std::string mp3 = TempPath(key.str() + ".mp3");
    std::ostringstream command;
    // sox writes a 16-bit sine at half volume, and lame encodes it at a constant bitrate; && stops
    // at the first command that fails.
    command << "sox -n -r " << rate << " -c " << channels << " -b 16 " << Quote(wav) << " synth " << seconds
            << " sine " << hertz << " vol 0.5 && lame --quiet --cbr -b " << kbps << " " << Quote(wav) << " "
            << Quote(mp3);
    // A failure is not cached, so a later call tries again; the caller gets an empty string.
    if (!Run(command.str()))
        return std::string();
    made[key.str()] = mp3;
    return mp3;
}

std::vector<int16_t> Wav::samples() const
{
    // Two little-endian bytes per sample; an odd trailing byte is dropped.
    std::vector<int16_t> out(data.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<int16_t>(Get16(data.data() + 2 * i));
    return out;
}

Wav ReadWav(const std::string &path)
{
    Wav wav;
    const std::vector<uint8_t> bytes = ReadFile(path);
    // The size is kept even when the file is not a WAV.
    wav.file_size = bytes.size();
    // Needs the 12-byte RIFF header: "RIFF", a size, then "WAVE".
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return wav;
    wav.riff_size = Get32(bytes.data() + 4);
    bool have_format = false;
    size_t at = 12;
    // Each chunk is a 4-byte id and a 4-byte size followed by that many bytes.
    while (at + 8 <= bytes.size()) {
        const uint8_t *chunk = bytes.data() + at;
        const uint32_t size = Get32(chunk + 4);
        // A fmt chunk counts only when its 16 field bytes are in the file. Its fields sit at chunk
        // offsets 8, 10, 12, 16, 20 and 22.
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16 && at + 8 + 16 <= bytes.size()) {
            wav.format = Get16(chunk + 8);
            wav.channels = Get16(chunk + 10);
            wav.rate = Get32(chunk + 12);
            wav.byte_rate = Get32(chunk + 16);
            wav.block_align = Get16(chunk + 20);
            wav.bits = Get16(chunk + 22);
            have_format = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            wav.data_size = size;
            // A recorder may leave the size unset: take what is there.
            const size_t available = bytes.size() - (at + 8);
            // With 4000 bytes after the header and a stated size of 0 or 100000, this takes 4000;
            // data_size still keeps the stated value.
            const size_t take = size == 0 || size > available ? available : size;
            wav.data.assign(chunk + 8, chunk + 8 + take);
            // Valid only when a 16-bit PCM fmt chunk came before the first data chunk. Any chunks
            // after that are not read.
            wav.valid = have_format && wav.format == 1 && wav.bits == 16;
            return wav;
        }
        // Odd sizes are padded to even: a size of 5 advances 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return wav;
}

Wav ReferenceDecode(const std::string &mp3)
{
    static int count = 0;
    // The counter gives each decode its own file.
    const std::string out = TempPath("reference-" + std::to_string(++count) + ".wav");
    // mpg123 runs quietly (-q) and writes a WAV (-w). On failure a default Wav comes back with
    // valid false.
    if (!Run("mpg123 -q -w " + Quote(out) + " " + Quote(mp3)))
        return Wav();
    return ReadWav(out);
}

double Now()
{
    // Only differences between these values mean anything.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double SecondsSince(double start)
{
    return Now() - start;
}

bool WaitForFlag(volatile uint8_t *flag, double seconds)
{
    const double start = Now();
    // The flag is loaded with acquire ordering, and the timeout is checked only after a clear
    // read. A flag that is set at the deadline still counts.
    while (!FlagValue(flag)) {
        if (SecondsSince(start) > seconds)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool WaitForMode(int32_t mode, double seconds)
{
    const double start = Now();
    // Needs Lib() loaded with GetPlayerMode resolved.
    while (Lib().GetPlayerMode() != mode) {
        if (SecondsSince(start) > seconds)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

double DominantHertz(const std::vector<int16_t> &interleaved, int channels, int rate, int threshold)
{
    // Zero crossings within the loud 10 ms blocks only, so that gaps (a
    // sink waking up, an underrun) do not count as time without crossings.
    const size_t step = static_cast<size_t>(channels);
    // 10 ms blocks: at 44100 Hz that is 441 frames. A trailing partial block is ignored.
    const size_t block = static_cast<size_t>(rate) / 100;
    const size_t frames = interleaved.size() / step;
    size_t crossings = 0;
    size_t loud = 0;
    for (size_t start = 0; start + block <= frames; start += block) {
        int peak = 0;
        size_t here = 0;
        for (size_t i = start; i < start + block; ++i) {
            peak = std::max(peak, std::abs(static_cast<int>(interleaved[i * step])));
            // Only the first channel counts. Only sign changes inside a block count, which gives
            // block - 1 steps per block.
            if (i > start && (interleaved[(i - 1) * step] < 0) != (interleaved[i * step] < 0))
                ++here;
        }
        if (peak > threshold) {
            crossings += here;
            loud += block - 1; // the sample steps looked at
        }
    }
    // There are two crossings per cycle. A loud block of a 440 Hz tone at 44100 Hz holds about 8.8
    // crossings: 8.8 / 2 / (440 / 44100) ≈ 440 Hz. With no loud block the result is 0.
    return loud ? crossings / 2.0 / (static_cast<double>(loud) / rate) : 0;
}

double LoudSeconds(const std::vector<int16_t> &interleaved, int channels, int rate, int threshold)
{
    const size_t block = static_cast<size_t>(rate) / 100;
    const size_t frames = interleaved.size() / static_cast<size_t>(channels);
    size_t loud = 0;
    for (size_t start = 0; start + block <= frames; start += block) {
        int peak = 0;
        for (size_t i = start; i < start + block; ++i)
            peak = std::max(peak, std::abs(static_cast<int>(interleaved[i * static_cast<size_t>(channels)])));
        if (peak > threshold)
            ++loud;
    }
    // Each loud block counts 10 ms, so 150 blocks give 1.5 s.
    return loud / 100.0;
}

// --- MemoryStream -----------------------------------------------------------

MemoryStream::MemoryStream(std::vector<uint8_t> bytes, bool nonseekable)
    : bytes_(std::move(bytes)), nonseekable_(nonseekable)
{
}

MemoryStream::~MemoryStream()
{
    // Lifts any hold, so a library thread still waiting in OnRead wakes before the mutex and
    // condition go away.
    ReleaseReads();
}

void MemoryStream::OpenIn(Library &lib)
{
    // Stream mode 1 takes no file name, and this becomes the user pointer of every callback.
    // Without with_restart the restart callback is nullptr.
    lib.Open(nullptr, 1, &OnOpen, &OnClose, with_restart ? &OnRestart : nullptr, &OnRead, &OnSeek, &OnSize, this);
}

void MemoryStream::HoldReads(size_t offset)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Takes effect at the next read that starts at or past offset.
    hold_ = true;
    hold_from_ = offset;
}

void MemoryStream::ReleaseReads()
{
    std::lock_guard<std::mutex> lock(mutex_);
    hold_ = false;
    changed_.notify_all();
}

bool MemoryStream::WaitUntilHeld(double seconds)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // True once OnRead has set waiting_; false if no read reaches the hold in time.
    return changed_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return waiting_; });
}

void MemoryStream::FailReadsFrom(size_t offset)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Compared with position plus the requested length. At position 900, a read of 200 with
    // fail_from_ 1000 fails whole (1100 > 1000).
    fail_from_ = offset;
}

void MemoryStream::SetRestartWorks(bool works)
{
    std::lock_guard<std::mutex> lock(mutex_);
    restart_works_ = works;
}

void MemoryStream::CheckContext(void *context)
{
    // Every callback after open must carry &context_tag_. A mismatch sets a flag that stays set.
    if (context != &context_tag_)
        wrong_context = true;
}

void MemoryStream::OnOpen(void *user, uint8_t *nonseekable, void **context)
{
    auto *self = static_cast<MemoryStream *>(user);
    ++self->opens;
    std::lock_guard<std::mutex> lock(self->mutex_);
    // Each open starts again from byte 0.
    self->position_ = 0;
    *nonseekable = self->nonseekable_ ? 1 : 0;
    *context = &self->context_tag_;
}

void MemoryStream::OnClose(void *user, void *context)
{
    auto *self = static_cast<MemoryStream *>(user);
    self->CheckContext(context);
    ++self->closes;
}

void MemoryStream::OnRestart(void *user, void *context, uint8_t *result)
{
    auto *self = static_cast<MemoryStream *>(user);
    self->CheckContext(context);
    ++self->restarts;
    std::lock_guard<std::mutex> lock(self->mutex_);
    // Success rewinds to 0; failure leaves the position where it was and reports 0.
    if (self->restart_works_)
        self->position_ = 0;
    *result = self->restart_works_ ? 1 : 0;
}

void MemoryStream::OnRead(void *user, void *context, void *buffer, int32_t bytes_to_read, int32_t *bytes_read,
                          uint8_t *result)
{
    auto *self = static_cast<MemoryStream *>(user);
    self->CheckContext(context);
    ++self->reads;
    std::unique_lock<std::mutex> lock(self->mutex_);
    // A held read sets waiting_ and wakes WaitUntilHeld. It then waits, with the mutex released,
    // until ReleaseReads clears hold_.
    if (self->hold_ && self->position_ >= self->hold_from_) {
        self->waiting_ = true;
        self->changed_.notify_all();
        self->changed_.wait(lock, [self] { return !self->hold_; });
        self->waiting_ = false;
    }
    // A negative request is treated as 0.
    const size_t wanted = bytes_to_read > 0 ? static_cast<size_t>(bytes_to_read) : 0;
    if (self->position_ + wanted > self->fail_from_) {
        *bytes_read = 0;
        *result = 0;
        return;
    }
    // A position past the end, which a seek can set, gives 0 bytes with result 1, so the end of
    // data is a successful empty read.
    const size_t count = std::min(wanted, self->bytes_.size() - std::min(self->position_, self->bytes_.size()));
    if (count > 0)
        std::memcpy(buffer, self->bytes_.data() + self->position_, count);
    self->position_ += count;
    *bytes_read = static_cast<int32_t>(count);
    *result = 1;
}

void MemoryStream::OnSeek(void *user, void *context, int32_t numbytes, int32_t move_method, int32_t *result)
{
    auto *self = static_cast<MemoryStream *>(user);
    self->CheckContext(context);
    ++self->seeks;
    std::lock_guard<std::mutex> lock(self->mutex_);
    int64_t base = 0;
    // Methods 0, 1 and 2 count from the start, the current position and the end. With 1000 bytes,
    // method 2 and numbytes -100, the target is 900.
    if (move_method == 1)
        base = static_cast<int64_t>(self->position_);
    else if (move_method == 2)
        base = static_cast<int64_t>(self->bytes_.size());
    const int64_t target = base + numbytes;
    // A non-seekable stream refuses every seek with -1. A target past the end is accepted.
    if (self->nonseekable_ || move_method < 0 || move_method > 2 || target < 0) {
        *result = -1;
        return;
    }
    self->position_ = static_cast<size_t>(target);
    *result = static_cast<int32_t>(target);
}

void MemoryStream::OnSize(void *user, void *context, int32_t *result)
{
    auto *self = static_cast<MemoryStream *>(user);
    self->CheckContext(context);
    ++self->sizes;
    *result = static_cast<int32_t>(self->bytes_.size());
}

} // namespace mpegtest

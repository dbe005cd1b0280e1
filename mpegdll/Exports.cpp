// The nineteen C entries: the only names the library exports.
#include "Player.h"
#include "mpegdll.h"

// extern "C" keeps each entry's name unmangled, and default visibility keeps it exported even when
// the rest of the library hides its symbols, so these are the names a caller looks up.
#define MPEGDLL_EXPORT extern "C" __attribute__((visibility("default")))

using mpegdll::Player;

MPEGDLL_EXPORT int32_t init(void)
{
    // Every entry forwards to the one Player instance, so all of them act on a single player's
    // state, and each return value is passed back unchanged.
    return Player::instance().init();
}

MPEGDLL_EXPORT void deinit(void)
{
    Player::instance().deinit();
}

MPEGDLL_EXPORT void Open(const char *file_name, int32_t stream_flag, mpegdll_open_cb open_cb,
                         mpegdll_close_cb close_cb, mpegdll_restart_cb restart_cb, mpegdll_read_cb read_cb,
                         mpegdll_seek_cb seek_cb, mpegdll_size_cb size_cb, void *user)
{
    // A callback the caller passes as null stays null. Once the set reaches Decoder::openStream, a
    // missing read fails the open and a missing seek makes the stream non-seekable; open, close,
    // restart and size may be left out.
    mpegdll::StreamCallbacks callbacks;
    callbacks.open = open_cb;
    callbacks.close = close_cb;
    callbacks.restart = restart_cb;
    callbacks.read = read_cb;
    callbacks.seek = seek_cb;
    callbacks.size = size_cb;
    callbacks.user = user;
    Player::instance().open(file_name, stream_flag, callbacks);
}

MPEGDLL_EXPORT void Pause(int32_t flag)
{
    Player::instance().pause(flag);
}

MPEGDLL_EXPORT void Stop(void)
{
    Player::instance().stop();
}

MPEGDLL_EXPORT int32_t Play(int32_t start_pos, int32_t end_pos, volatile uint8_t *end_flag)
{
    // end_flag is handed on as it came, volatile included, so the player can see changes made to
    // it from outside.
    return Player::instance().play(start_pos, end_pos, end_flag);
}

MPEGDLL_EXPORT void Restart(void)
{
    Player::instance().restart();
}

MPEGDLL_EXPORT void SetPriority(int32_t level)
{
    Player::instance().setPriority(level);
}

MPEGDLL_EXPORT void SetOutputDevice(int32_t device, const char *file_name)
{
    Player::instance().setOutputDevice(device, file_name);
}

MPEGDLL_EXPORT void Close(void)
{
    Player::instance().close();
}

MPEGDLL_EXPORT int32_t GetFrequency(void)
{
    return Player::instance().frequency();
}

MPEGDLL_EXPORT int32_t GetBitrate(void)
{
    return Player::instance().bitrate();
}

MPEGDLL_EXPORT int32_t GetLayer(void)
{
    return Player::instance().layer();
}

MPEGDLL_EXPORT int32_t GetPlayerMode(void)
{
    return Player::instance().mode();
}

MPEGDLL_EXPORT int32_t GetCurrentPos(void)
{
    return Player::instance().currentPos();
}

MPEGDLL_EXPORT int32_t GetLength(void)
{
    return Player::instance().length();
}

MPEGDLL_EXPORT void ResetPlayerMode(void)
{
    Player::instance().resetMode();
}

MPEGDLL_EXPORT int32_t Seek(int32_t position)
{
    return Player::instance().seek(position);
}

MPEGDLL_EXPORT int32_t LastError(void)
{
    return Player::instance().lastError();
}

namespace {

// Unloading the library, or the end of the process, stops the playing
// thread first.
struct Unload {
    // As a namespace-scope object, its destructor runs with the library's other static objects at
    // unload or process exit, with no call needed from the caller.
    ~Unload() { Player::instance().shutdown(); }
} unload;

} // namespace

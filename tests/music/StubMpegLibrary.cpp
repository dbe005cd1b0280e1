// A stand-in decoder library for the failures the real one cannot be made
// to show: a missing entry, an "init" that fails, a position query that
// fails. Built once per failure, each as libmpegdll.so in a folder of its own.
#include "mpegdll/mpegdll.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {
int32_t g_error = 0;
volatile uint8_t *g_flag = nullptr;
} // namespace

EXPORT int32_t init(void)
{
#ifdef STUB_INIT_FAILS
    g_error = MPEGDLL_ERROR_OUTPUT;
    return 0;
#else
    return 1;
#endif
}
EXPORT void deinit(void) {}
EXPORT void Open(const char *, int32_t, mpegdll_open_cb, mpegdll_close_cb, mpegdll_restart_cb, mpegdll_read_cb,
                 mpegdll_seek_cb, mpegdll_size_cb, void *)
{
    g_error = 0;
}
EXPORT void Pause(int32_t) { g_error = 0; }
EXPORT void Stop(void) { g_error = 0; }
EXPORT int32_t Play(int32_t, int32_t, volatile uint8_t *flag)
{
    g_flag = flag;
    g_error = 0;
    return 0;
}
EXPORT void Restart(void) { g_error = 0; }
EXPORT void SetPriority(int32_t) { g_error = 0; }
EXPORT void SetOutputDevice(int32_t, const char *) { g_error = 0; }
EXPORT void Close(void) { g_error = 0; }
EXPORT int32_t GetFrequency(void) { return 44100; }
EXPORT int32_t GetBitrate(void) { return 128; }
EXPORT int32_t GetLayer(void) { return 3; }
EXPORT int32_t GetPlayerMode(void) { return g_flag ? MPEGDLL_MODE_PLAYING : MPEGDLL_MODE_OPENED; }
EXPORT int32_t GetCurrentPos(void)
{
#ifdef STUB_POSITION_FAILS
    g_error = MPEGDLL_ERROR_DECODER;
#endif
    return 0;
}
EXPORT int32_t GetLength(void)
{
    g_error = 0;
    return 1000;
}
EXPORT void ResetPlayerMode(void) {}
#ifndef STUB_OMIT_SEEK
EXPORT int32_t Seek(int32_t) { return 0; }
#endif
EXPORT int32_t LastError(void) { return g_error; }

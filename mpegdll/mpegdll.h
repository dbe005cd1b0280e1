/* libmpegdll: an MPEG audio player library with nineteen plain C entries.
 *
 * One player per process: the library plays one open stream at a time on a
 * thread of its own, to the default audio device or into a WAV file, and
 * sets a one-byte end flag when the stream ends. Every entry but "init"
 * leaves its outcome in LastError().
 *
 * Positions and lengths are in milliseconds of audio.
 *
 * Player modes (GetPlayerMode):
 *   MPEGDLL_MODE_CLOSED  0  no stream is open
 *   MPEGDLL_MODE_OPENED  1  a stream is open and does not play
 *   MPEGDLL_MODE_PAUSED  2  playing is paused
 *   MPEGDLL_MODE_PLAYING 3  the stream plays
 *   MPEGDLL_MODE_ENDED   4  the stream played to its end (or its end position)
 *
 * Error codes (LastError):
 *   0 no error, 1 internal decoder error, 2 incorrect mode,
 *   3 input stream error, 4 input stream is non-seekable,
 *   5 output device failure.
 */
#ifndef MPEGDLL_H
#define MPEGDLL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    MPEGDLL_MODE_CLOSED = 0,
    MPEGDLL_MODE_OPENED = 1,
    MPEGDLL_MODE_PAUSED = 2,
    MPEGDLL_MODE_PLAYING = 3,
    MPEGDLL_MODE_ENDED = 4,
};

enum {
    MPEGDLL_OK = 0,
    MPEGDLL_ERROR_DECODER = 1,
    MPEGDLL_ERROR_MODE = 2,
    MPEGDLL_ERROR_INPUT = 3,
    MPEGDLL_ERROR_NOT_SEEKABLE = 4,
    MPEGDLL_ERROR_OUTPUT = 5,
};

/* Output device codes (SetOutputDevice). */
enum {
    MPEGDLL_DEVICE_DEFAULT = 0, /* the default audio device (PulseAudio where one runs) */
    MPEGDLL_DEVICE_PCM_FILE = 2, /* a WAV file of the decoded samples */
};

/* Thread priority levels (SetPriority), mapped onto what Linux allows an
 * unprivileged process: the levels below normal raise the playing thread's
 * nice value, the levels above normal lower it where that is allowed and
 * stay normal where it is not. */
enum {
    MPEGDLL_PRIORITY_IDLE = -15,
    MPEGDLL_PRIORITY_LOWEST = -2,
    MPEGDLL_PRIORITY_BELOW_NORMAL = -1,
    MPEGDLL_PRIORITY_NORMAL = 0,
    MPEGDLL_PRIORITY_ABOVE_NORMAL = 1,
    MPEGDLL_PRIORITY_HIGHEST = 2,
    MPEGDLL_PRIORITY_TIME_CRITICAL = 15,
};

/* Stream mode: the library reads through these, passing the user data given
 * to Open first. They may be called from the playing thread.
 * Seek's move method: 0 from the start, 1 from the current position, 2 from
 * the end; its result is the new position, or -1 when it cannot seek. */
typedef void (*mpegdll_open_cb)(void *user, uint8_t *nonseekable, void **context);
typedef void (*mpegdll_close_cb)(void *user, void *context);
typedef void (*mpegdll_restart_cb)(void *user, void *context, uint8_t *result);
typedef void (*mpegdll_read_cb)(void *user, void *context, void *buffer, int32_t bytes_to_read,
                                int32_t *bytes_read, uint8_t *result);
typedef void (*mpegdll_seek_cb)(void *user, void *context, int32_t numbytes, int32_t move_method,
                                int32_t *result);
typedef void (*mpegdll_size_cb)(void *user, void *context, int32_t *result);

/* Prepares the library; nonzero when it is ready. */
int32_t init(void);
/* Closes any stream and releases what init prepared. */
void deinit(void);

/* Opens a stream: a file (stream_flag 0, the name is copied) or, with
 * stream_flag 1, the data read through the six callbacks. An open stream is
 * closed first. */
void Open(const char *file_name, int32_t stream_flag, mpegdll_open_cb open_cb, mpegdll_close_cb close_cb,
          mpegdll_restart_cb restart_cb, mpegdll_read_cb read_cb, mpegdll_seek_cb seek_cb,
          mpegdll_size_cb size_cb, void *user);
/* flag 0 pauses, 1 continues. */
void Pause(int32_t flag);
void Stop(void);
/* Starts playing from start_pos to end_pos (0: to the end) and returns at
 * once; 0 when playing started. When the stream ends, *end_flag becomes
 * nonzero. The byte must stay valid until the stream is closed. */
int32_t Play(int32_t start_pos, int32_t end_pos, volatile uint8_t *end_flag);
/* Plays the open stream again from the start position of the last Play and
 * sets the same end flag at its end. */
void Restart(void);
void SetPriority(int32_t level);
/* Chooses where the next Play goes; file_name is copied. */
void SetOutputDevice(int32_t device, const char *file_name);
void Close(void);

int32_t GetFrequency(void);   /* samples per second of the open stream */
int32_t GetBitrate(void);     /* kbit/s of the current frame */
int32_t GetLayer(void);       /* MPEG audio layer 1, 2 or 3 */
int32_t GetPlayerMode(void);  /* MPEGDLL_MODE_... */
int32_t GetCurrentPos(void);  /* ms played */
int32_t GetLength(void);      /* ms of the whole stream; 0 when unknown */
void ResetPlayerMode(void);   /* an ended stream goes back to opened */
int32_t Seek(int32_t position); /* moves the playing position (ms); 0 when done */
int32_t LastError(void);

#ifdef __cplusplus
}
#endif

#endif

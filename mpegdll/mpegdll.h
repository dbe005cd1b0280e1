/* libmpegdll: an MPEG audio player library with nineteen plain C entries.
 *
 * One player per process: the library plays one open stream at a time on a
 * thread of its own, to the default audio device or into a WAV file, and
 * sets a one-byte end flag when the stream ends. The entries may be called
 * from any thread; they take turns.
 *
 * Every entry but init and LastError leaves its outcome in LastError(): 0
 * when it worked (the Get... queries but GetPlayerMode fail with 2 when no
 * stream is open). A play that ends by an error sets the end flag and leaves
 * the error (1, 3 or 5) in LastError() until the next entry; read it when
 * the flag rises. Entries other than init fail with 2 before init and after
 * deinit.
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
 *
 * Input that is no MPEG audio (an empty file, text, a folder, a missing
 * file) fails to open with 3. A damaged stream plays on past the damage
 * (up to 64 KiB of it); a truncated one plays what it has; either way the
 * play ends and sets the end flag.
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

/* Output device codes (SetOutputDevice).
 * The default device plays in real time through libout123: PulseAudio where
 * a server runs, else ALSA, else OSS. The WAV file takes 16-bit signed
 * little-endian samples at the stream's own rate and channel count as fast
 * as they decode, and has its final RIFF header once the play ends or
 * stops; each play writes the file anew. */
enum {
    MPEGDLL_DEVICE_DEFAULT = 0, /* the default audio device (PulseAudio where one runs) */
    MPEGDLL_DEVICE_PCM_FILE = 2, /* a WAV file of the decoded samples */
};

/* Thread priority levels (SetPriority), mapped onto what Linux allows an
 * unprivileged process: the levels below normal raise the playing thread's
 * nice value, the levels above normal lower it where that is allowed and
 * stay normal where it is not. Relative to the nice value of the thread
 * that calls Play ("normal"): LOWEST +10, BELOW_NORMAL +5, ABOVE_NORMAL -5,
 * HIGHEST -10, TIME_CRITICAL -20 (within -20..19); IDLE runs the thread
 * under SCHED_IDLE at nice 19. Values between the named levels count as the
 * named level nearer to normal (below IDLE as IDLE, above TIME_CRITICAL as
 * TIME_CRITICAL). A level set while a stream plays applies to its thread at
 * once where Linux allows the change, and to every later play. The playing
 * thread is named "mpegdll-play". */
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
 * to Open first and then the context the open callback gave. They may be
 * called from the playing thread, never from two threads at once, and must
 * not call the library's entries.
 * open: called once by Open; sets *nonseekable to 1 for a stream that cannot
 *   seek (it is then never asked to) and *context to anything it likes.
 * close: called once when the stream is closed (Close, the next Open, deinit,
 *   or an Open that fails after the open callback).
 * restart: brings a non-seekable stream back to its start, for a Play from
 *   an earlier position or a Restart; *result nonzero when it did.
 * read: reads up to bytes_to_read bytes; *result nonzero when it worked,
 *   *bytes_read 0 at the end of the stream. A failed read ends the play with
 *   error 3.
 * Seek's move method: 0 from the start, 1 from the current position, 2 from
 * the end; its result is the new position, or -1 when it cannot seek.
 * size: the stream's size in bytes, or -1 when unknown; it lets a
 *   non-seekable stream tell its length.
 * Any callback but read may be NULL; without seek, the stream is
 * non-seekable. */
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

/* Opens a stream: a file (stream_flag 0, the name is copied; only regular
 * files) or, with stream_flag 1, the data read through the six callbacks
 * (file_name is not used). An open stream is closed first. The first frame
 * is read at once: GetFrequency, GetBitrate, GetLayer and GetLength answer
 * from here on. */
void Open(const char *file_name, int32_t stream_flag, mpegdll_open_cb open_cb, mpegdll_close_cb close_cb,
          mpegdll_restart_cb restart_cb, mpegdll_read_cb read_cb, mpegdll_seek_cb seek_cb,
          mpegdll_size_cb size_cb, void *user);
/* flag 0 pauses, 1 (any nonzero value) continues; 2 unless the stream plays
 * or is paused. Pausing a paused stream, or continuing a playing one, does
 * nothing. The default device forgets what it holds when paused and plays
 * it again when continued. */
void Pause(int32_t flag);
/* Stops playing (2 unless the stream plays or is paused, or when it ended
 * just before) and goes back to opened; the position stays where it
 * stopped, and the end flag stays clear. Stop, Close, deinit and a new Play
 * return within about 50 ms while the stream plays (once a read callback
 * that is under way returns). */
void Stop(void);
/* Starts playing from start_pos to end_pos (0: to the end) and returns at
 * once; 0 when playing started, else the error code (2 with no stream open,
 * 4 when a non-seekable stream cannot go back to start_pos, 5 when the
 * output cannot be opened). It clears *end_flag first; when the stream
 * ends, *end_flag becomes nonzero (a one-byte store with release
 * semantics; end_flag may be NULL). The byte must stay valid until the
 * stream is closed. An end_pos at or before start_pos plays nothing and
 * ends at once. A play that is going on is stopped first. With the default
 * device, the stream ends once its last samples were heard. A non-seekable
 * stream plays from start_pos by decoding its way there. */
int32_t Play(int32_t start_pos, int32_t end_pos, volatile uint8_t *end_flag);
/* Plays the open stream again from the start position of the last Play (to
 * its end position) and sets the same end flag at its end; 2 when there was
 * no Play since Open. */
void Restart(void);
void SetPriority(int32_t level);
/* Chooses where the next Play goes; file_name is copied. Device codes other
 * than 0 and 2 fail with 5 and leave the choice as it was; device 2 without
 * a file name fails with 5, and with a name in a folder that does not exist
 * or cannot be written is chosen but fails with 5 (and so does Play). */
void SetOutputDevice(int32_t device, const char *file_name);
/* Stops playing and closes the stream; 2 when none is open. */
void Close(void);

int32_t GetFrequency(void);   /* samples per second of the open stream */
int32_t GetBitrate(void);     /* kbit/s of the current frame */
int32_t GetLayer(void);       /* MPEG audio layer 1, 2 or 3 */
int32_t GetPlayerMode(void);  /* MPEGDLL_MODE_... */
int32_t GetCurrentPos(void);  /* ms played: with the default device, as the clock says since the
                                 first samples went to it (never past what it was given) */
int32_t GetLength(void);      /* ms of the whole stream; 0 when unknown */
void ResetPlayerMode(void);   /* an ended stream goes back to opened (2 unless ended or opened) */
/* Moves the playing position (ms, within 0..GetLength()); 0 when done, 4 for
 * a non-seekable stream. While the stream plays or is paused it goes on from
 * there; otherwise only GetCurrentPos changes, as Play names its own start. */
int32_t Seek(int32_t position);
int32_t LastError(void);

#ifdef __cplusplus
}
#endif

#endif

/*
 * The wave mixer for C and for every language that calls C: sessions, channels, plays and
 * loaded waves, as <wavemix/WaveMix.h> offers them to C++, with C linkage and plain types.
 *
 * Every function answers a status: WAVEMIX_OK, or a negative WAVEMIX_E_... code, after which
 * wavemix_error() gives the message of that failure in UTF-8 (the mixer's own fixed English
 * texts, see wavemix(3)). No function ever lets a C++ exception out.
 *
 * Threads. A session belongs to the thread that made it: every call that takes the session or
 * one of its waves is made on that thread (another thread's call fails with a message and
 * changes nothing). That thread must also dispatch, by calling wavemix_dispatch() in its loop
 * while sound plays: the device reports each played block by a message to that thread, and the
 * mixer refills the device and sends the finish notices from there. A program with an event
 * loop of its own (GLib, SDL, Qt) sets a wake hook, which tells it, from any thread, that
 * something waits to be dispatched; it then calls wavemix_dispatch(0) on the session's thread.
 *
 * The finish notice: a play made with `notify` set calls the session's finish callback once
 * the play's last byte has been played, on the session's thread, from within
 * wavemix_dispatch(). Inside the callback every function of this header may be called (a new
 * play, a flush, freeing the wave that just ended); wavemix_dispatch() called there dispatches
 * nothing and returns WAVEMIX_OK.
 *
 * See wavemix(3) and the pages it names.
 */
#ifndef WAVEMIX_WAVEMIX_H
#define WAVEMIX_WAVEMIX_H

#include <stddef.h>
#include <stdint.h>

#define WAVEMIX_VERSION_MAJOR 2
#define WAVEMIX_VERSION_MINOR 0
#define WAVEMIX_VERSION_PATCH 0
/* The version as one number, major * 10000 + minor * 100 + patch: 20000 for 2.0.0. */
#define WAVEMIX_VERSION_NUMBER(major, minor, patch) ((major)*10000L + (minor)*100L + (patch))
#define WAVEMIX_VERSION                                                                            \
    WAVEMIX_VERSION_NUMBER(WAVEMIX_VERSION_MAJOR, WAVEMIX_VERSION_MINOR, WAVEMIX_VERSION_PATCH)

#if defined(__GNUC__)
#define WAVEMIX_C_API __attribute__((visibility("default")))
#else
#define WAVEMIX_C_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Results. */
#define WAVEMIX_OK 0
#define WAVEMIX_E_MIXER (-1)    /* the mixer refused: its message says why */
#define WAVEMIX_E_ARGUMENT (-2) /* a null where a pointer is required, a value out of range */
#define WAVEMIX_E_MEMORY (-3)   /* memory ran out */
#define WAVEMIX_E_INTERNAL (-4) /* anything else that failed inside the library */

/* Channels per session, numbered 0 to WAVEMIX_CHANNELS - 1. */
#define WAVEMIX_CHANNELS 8
/* loops of a play that repeats until its channel is flushed. */
#define WAVEMIX_LOOPS_FOREVER 65535u

/* Flags of wavemix_config.flags. */
#define WAVEMIX_CONFIG_USE_CHANNELS 1u /* output_channels is given */
#define WAVEMIX_CONFIG_USE_RATE 2u     /* rate_code is given */

/* Modes of wavemix_open_channel. */
#define WAVEMIX_CHANNELS_ONE 0   /* the channel whose number is given */
#define WAVEMIX_CHANNELS_EVERY 1 /* all eight; the number is not used */
#define WAVEMIX_CHANNELS_FIRST 2 /* the number is a count 1..8: channels 0 to count - 1 */

/* Flags of wavemix_flush_channel and wavemix_close_channel. */
#define WAVEMIX_FLUSH_ALL_CHANNELS 1 /* all eight; the number is not used */
#define WAVEMIX_FLUSH_KEEP_MIXED 2   /* leave the blocks already at the device as they are */

/* Flags of wavemix_play_params.flags. */
#define WAVEMIX_PLAY_REPLACEQUEUE 1u     /* drop the channel's queue, play this alone */
#define WAVEMIX_PLAY_LEASTUSEDCHANNEL 2u /* the mixer picks the channel and writes it back */
#define WAVEMIX_PLAY_ATONCE 4u           /* start now rather than after the output mixed */
#define WAVEMIX_PLAY_HOLD 8u             /* wait until the next request without this flag */

/* Sources of wavemix_open_wave. */
#define WAVEMIX_OPENWAVE_FILE 1u     /* source: a file name */
#define WAVEMIX_OPENWAVE_RESOURCE 2u /* source: the name of a "WAVE" resource of the program */

typedef struct wavemix_session wavemix_session; /* a mixer session */
typedef struct wavemix_wave wavemix_wave;       /* a wave loaded into a session */

/* Optional settings of a new session. */
typedef struct wavemix_config {
    uint32_t flags;           /* WAVEMIX_CONFIG_... */
    uint16_t output_channels; /* above 1 asks for stereo output */
    uint16_t rate_code;       /* 11, 22 or 44: 11025, 22050 or 44100 samples per second */
} wavemix_config;

/* A play request; the mixer copies it. */
typedef struct wavemix_play_params {
    wavemix_session* session;
    int32_t channel; /* 0..7; with WAVEMIX_PLAY_LEASTUSEDCHANNEL, set to the chosen one */
    wavemix_wave* wave;
    uint32_t flags; /* WAVEMIX_PLAY_...; 0 appends the wave to the channel's queue */
    uint16_t loops; /* extra repetitions; WAVEMIX_LOOPS_FOREVER until flushed */
    int notify;     /* not 0: the session's finish callback is told when this play ends */
} wavemix_play_params;

/* A finished play: its session, the channel it played on, its wave, the callback's user. */
typedef void (*wavemix_finish_callback)(wavemix_session* session, int32_t channel,
                                        wavemix_wave* wave, void* user);
/* Something was queued for the thread that dispatches; called on the posting thread, with no
 * lock of the library held. It must not block and must not call the library. */
typedef void (*wavemix_wake_hook)(void* user);

/* The library's version, WAVEMIX_VERSION of the library itself (not of the header). */
WAVEMIX_C_API long wavemix_version(void);
/* The message of the calling thread's last failure, UTF-8, never null ("" when none). Valid
 * until the thread's next failing call. */
WAVEMIX_C_API const char* wavemix_error(void);

/* Output devices: how many, and each one's name (UTF-8, cut to fit size, NUL-terminated). */
WAVEMIX_C_API int wavemix_device_count(uint32_t* count);
WAVEMIX_C_API int wavemix_device_name(uint32_t device, char* name, size_t size);

/* Sessions. At most one lives at a time; it belongs to the calling thread. config may be null:
 * "WAVEMIX.INI" and the defaults decide. */
WAVEMIX_C_API int wavemix_init(wavemix_session** session);
WAVEMIX_C_API int wavemix_config_init(const wavemix_config* config, wavemix_session** session);
/* activate 1 claims the output device, 0 releases it. */
WAVEMIX_C_API int wavemix_activate(wavemix_session* session, int activate);
/* Ends the session: the device released, every channel closed. Its waves are freed first. */
WAVEMIX_C_API int wavemix_close_session(wavemix_session* session);

/* Channels. */
WAVEMIX_C_API int wavemix_open_channel(wavemix_session* session, int32_t channel, int32_t mode);
WAVEMIX_C_API int wavemix_flush_channel(wavemix_session* session, int32_t channel, int32_t flags);
WAVEMIX_C_API int wavemix_close_channel(wavemix_session* session, int32_t channel, int32_t flags);

/* Plays. */
WAVEMIX_C_API int wavemix_play(wavemix_play_params* params);
/* The callback of plays made with notify set; null removes it (their ends are then not told). */
WAVEMIX_C_API int wavemix_set_finish_callback(wavemix_session* session,
                                              wavemix_finish_callback callback, void* user);

/* Waves: RIFF WAVE sounds of 8- or 16-bit PCM, converted once to the session's format. */
WAVEMIX_C_API int wavemix_open_wave(wavemix_session* session, const char* source, uint32_t flags,
                                    wavemix_wave** wave);
/* A RIFF WAVE image in memory; the bytes are read during the call only. */
WAVEMIX_C_API int wavemix_open_wave_memory(wavemix_session* session, const void* image, size_t size,
                                           wavemix_wave** wave);
/* Its plays are dropped without notice. */
WAVEMIX_C_API int wavemix_free_wave(wavemix_session* session, wavemix_wave* wave);
/* The wave's converted samples: their byte count (8-bit, the session's channels). */
WAVEMIX_C_API int wavemix_wave_length(const wavemix_wave* wave, uint32_t* bytes);

/* The message loop of the calling thread. Dispatches what was queued for it; waits up to
 * timeout_ms milliseconds for something when nothing was (0: does not wait). A failure of the
 * mixer while it refills the device (the device went away) is answered as a status. */
WAVEMIX_C_API int wavemix_dispatch(uint32_t timeout_ms);
/* Sets the wake hook for every thread that dispatches; null removes it. */
WAVEMIX_C_API int wavemix_set_wake_hook(wavemix_wake_hook hook, void* user);

#ifdef __cplusplus
}
#endif

#endif /* WAVEMIX_WAVEMIX_H */

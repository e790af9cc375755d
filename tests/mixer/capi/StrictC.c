/* A C99 program that knows the mixer through <wavemix/wavemix.h> alone: built with
 * -std=c99 -pedantic -Werror, it checks that every failure comes back as a status and a
 * message, the session's included once it is stale, and that a wave plays to its notice.
 *   mixer_capi_strict_c WAVE */
#include <wavemix/wavemix.h>

#include <stdio.h>
#include <string.h>

static int failures = 0;

static void expect(int status, int expected, const char* message, const char* what) {
    if (status != expected || strcmp(wavemix_error(), message) != 0) {
        fprintf(stderr, "%s: status %d, \"%s\"; expected %d, \"%s\"\n", what, status,
                wavemix_error(), expected, message);
        ++failures;
    }
}

static void on_finish(wavemix_session* session, int32_t channel, wavemix_wave* wave, void* user) {
    (void)session;
    (void)channel;
    (void)wave;
    ++*(int*)user;
}

int main(int argc, char** argv) {
    wavemix_session* session = NULL;
    wavemix_wave* wave = NULL;
    wavemix_play_params play;
    int finished = 0;
    int turns;
    if (argc < 2)
        return 2;
    if (wavemix_version() != WAVEMIX_VERSION)
        return 1;

    if (wavemix_init(&session) != WAVEMIX_OK) {
        fprintf(stderr, "%s\n", wavemix_error());
        return 1;
    }
    expect(wavemix_open_wave(session, "/nonexistent.wav", WAVEMIX_OPENWAVE_FILE, &wave),
           WAVEMIX_E_MIXER, "Failed to open wave file /nonexistent.wav", "a missing file");
    expect(wavemix_play(NULL), WAVEMIX_E_ARGUMENT, "The given pointer was not valid", "no request");
    memset(&play, 0, sizeof play);
    play.session = session;
    expect(wavemix_play(&play), WAVEMIX_E_MIXER, "nil wave pointer passed to WaveMixPlay!",
           "no wave");

    expect(wavemix_open_wave(session, argv[1], WAVEMIX_OPENWAVE_FILE, &wave), WAVEMIX_OK,
           "nil wave pointer passed to WaveMixPlay!", "the wave");
    wavemix_set_finish_callback(session, on_finish, &finished);
    wavemix_activate(session, 1);
    wavemix_open_channel(session, 0, WAVEMIX_CHANNELS_ONE);
    play.wave = wave;
    play.notify = 1;
    expect(wavemix_play(&play), WAVEMIX_OK, "nil wave pointer passed to WaveMixPlay!", "a play");
    for (turns = 0; turns < 100 && finished == 0; ++turns)
        if (wavemix_dispatch(100) != WAVEMIX_OK)
            break;
    if (finished != 1) {
        fprintf(stderr, "the play was not told to have ended\n");
        ++failures;
    }
    wavemix_free_wave(session, wave);
    wavemix_close_session(session);
    expect(wavemix_activate(session, 1), WAVEMIX_E_MIXER, "Invalid Session handle",
           "a stale session");
    expect(wavemix_close_session(session), WAVEMIX_E_MIXER, "Invalid Session handle",
           "a stale session closed again");
    return failures == 0 ? 0 : 1;
}

/* Plays two waves at once through the wavemix C interface: the first once on channel 0, the
 * second three times (looped twice more) on channel 1, and waits until both have told that
 * they have ended.
 *
 *   cc -std=c99 play_two.c $(pkg-config --cflags --libs wavemix) -o play_two
 *   ./play_two first.wav second.wav
 *
 * WAVEOUT_DRIVER picks the output: null plays silently, wav:PATH records into a file. */
#include <wavemix/wavemix.h>

#include <stdio.h>

/* Told on this thread, from within wavemix_dispatch, once a play's last byte has played. */
static void on_finish(wavemix_session* session, int32_t channel, wavemix_wave* wave, void* user) {
    int* playing = (int*)user;
    (void)session;
    (void)wave;
    printf("channel %d finished\n", (int)channel);
    --*playing;
}

static int failed(const char* what) {
    fprintf(stderr, "play_two: %s: %s\n", what, wavemix_error());
    return 1;
}

int main(int argc, char** argv) {
    wavemix_session* session;
    wavemix_wave* waves[2] = {NULL, NULL};
    wavemix_play_params play = {0};
    int playing = 0;
    int i;
    int status = 0;

    if (argc != 3) {
        fprintf(stderr, "usage: play_two FIRST.wav SECOND.wav\n");
        return 2;
    }
    if (wavemix_init(&session) != WAVEMIX_OK)
        return failed("no session");
    for (i = 0; i < 2; ++i)
        if (wavemix_open_wave(session, argv[i + 1], WAVEMIX_OPENWAVE_FILE, &waves[i]) !=
            WAVEMIX_OK) {
            status = failed(argv[i + 1]);
            goto done;
        }
    if (wavemix_set_finish_callback(session, on_finish, &playing) != WAVEMIX_OK ||
        wavemix_activate(session, 1) != WAVEMIX_OK ||
        wavemix_open_channel(session, 2, WAVEMIX_CHANNELS_FIRST) != WAVEMIX_OK) {
        status = failed("no output");
        goto done;
    }

    play.session = session;
    play.notify = 1;
    for (i = 0; i < 2; ++i) {
        play.channel = i;
        play.wave = waves[i];
        play.loops = i == 0 ? 0 : 2;
        if (wavemix_play(&play) != WAVEMIX_OK) {
            status = failed("play");
            goto done;
        }
        ++playing;
    }

    /* The device reports each played block to this thread, and the mixer refills it and tells
     * the ends from there: keep dispatching while anything plays. */
    while (playing > 0)
        if (wavemix_dispatch(1000) != WAVEMIX_OK) {
            status = failed("output");
            break;
        }

done:
    for (i = 0; i < 2; ++i)
        if (waves[i] != NULL)
            wavemix_free_wave(session, waves[i]);
    if (wavemix_close_session(session) != WAVEMIX_OK && status == 0)
        status = failed("close");
    return status;
}

#!/usr/bin/env python3
"""Plays two waves at once through the wavemix C interface, with ctypes: the first once on
channel 0, the second three times (looped twice more) on channel 1, and waits until both have
told that they have ended.

    python3 play_two.py first.wav second.wav

WAVEOUT_DRIVER picks the output: null plays silently, wav:PATH records into a file."""
import ctypes
import sys

WAVEMIX_OK = 0
WAVEMIX_OPENWAVE_FILE = 1
WAVEMIX_CHANNELS_FIRST = 2

lib = ctypes.CDLL("libwavemix.so.2")


class Session(ctypes.Structure):
    pass


class Wave(ctypes.Structure):
    pass


class PlayParams(ctypes.Structure):
    _fields_ = [
        ("session", ctypes.POINTER(Session)),
        ("channel", ctypes.c_int32),
        ("wave", ctypes.POINTER(Wave)),
        ("flags", ctypes.c_uint32),
        ("loops", ctypes.c_uint16),
        ("notify", ctypes.c_int),
    ]


FINISH = ctypes.CFUNCTYPE(None, ctypes.POINTER(Session), ctypes.c_int32, ctypes.POINTER(Wave),
                          ctypes.c_void_p)

lib.wavemix_error.restype = ctypes.c_char_p
lib.wavemix_init.argtypes = [ctypes.POINTER(ctypes.POINTER(Session))]
lib.wavemix_open_wave.argtypes = [ctypes.POINTER(Session), ctypes.c_char_p, ctypes.c_uint32,
                                  ctypes.POINTER(ctypes.POINTER(Wave))]
lib.wavemix_free_wave.argtypes = [ctypes.POINTER(Session), ctypes.POINTER(Wave)]
lib.wavemix_activate.argtypes = [ctypes.POINTER(Session), ctypes.c_int]
lib.wavemix_open_channel.argtypes = [ctypes.POINTER(Session), ctypes.c_int32, ctypes.c_int32]
lib.wavemix_set_finish_callback.argtypes = [ctypes.POINTER(Session), FINISH, ctypes.c_void_p]
lib.wavemix_play.argtypes = [ctypes.POINTER(PlayParams)]
lib.wavemix_dispatch.argtypes = [ctypes.c_uint32]
lib.wavemix_close_session.argtypes = [ctypes.POINTER(Session)]


class WavemixError(Exception):
    pass


def check(status, what):
    if status != WAVEMIX_OK:
        raise WavemixError(f"{what}: {lib.wavemix_error().decode('utf-8')}")


def main(first, second):
    session = ctypes.POINTER(Session)()
    check(lib.wavemix_init(ctypes.byref(session)), "no session")
    waves = []
    playing = [0]

    # Told on this thread, from within wavemix_dispatch, once a play's last byte has played.
    @FINISH
    def on_finish(_session, channel, _wave, _user):
        print(f"channel {channel} finished", flush=True)
        playing[0] -= 1

    try:
        for name in (first, second):
            wave = ctypes.POINTER(Wave)()
            check(lib.wavemix_open_wave(session, name.encode(), WAVEMIX_OPENWAVE_FILE,
                                        ctypes.byref(wave)), name)
            waves.append(wave)
        check(lib.wavemix_set_finish_callback(session, on_finish, None), "no callback")
        check(lib.wavemix_activate(session, 1), "no output")
        check(lib.wavemix_open_channel(session, 2, WAVEMIX_CHANNELS_FIRST), "no channels")
        for channel, wave in enumerate(waves):
            play = PlayParams(session=session, channel=channel, wave=wave,
                              loops=0 if channel == 0 else 2, notify=1)
            check(lib.wavemix_play(ctypes.byref(play)), "play")
            playing[0] += 1
        # The device reports each played block to this thread, and the mixer refills it and
        # tells the ends from there: keep dispatching while anything plays.
        while playing[0] > 0:
            check(lib.wavemix_dispatch(1000), "output")
    finally:
        for wave in waves:
            lib.wavemix_free_wave(session, wave)
        lib.wavemix_close_session(session)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print("usage: play_two.py FIRST.wav SECOND.wav", file=sys.stderr)
        sys.exit(2)
    try:
        main(sys.argv[1], sys.argv[2])
    except WavemixError as error:
        print(f"play_two.py: {error}", file=sys.stderr)
        sys.exit(1)
